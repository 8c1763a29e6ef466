// Objects: creation, destruction, attributes and search.
#include "vtoken_entry.h"

#include <algorithm>
#include <iterator>

namespace vt {

// A missing or empty attribute gives bDefault. Otherwise only the first byte counts, and any
// nonzero byte is true.
bool Object::bFlag(CK_ATTRIBUTE_TYPE type, bool bDefault) const
{
    auto it = attributes.find(type);
    return it == attributes.end() || it->second.empty() ? bDefault : it->second[0] != 0;
}

CK_ULONG Object::ulValue(CK_ATTRIBUTE_TYPE type, CK_ULONG ulDefault) const
{
    auto it = attributes.find(type);
    // Only a value exactly sizeof(CK_ULONG) long is read. A 4-byte value on an 8-byte CK_ULONG
    // platform returns ulDefault, which is why normalised widens the integer types on the way in.
    if (it == attributes.end() || it->second.size() != sizeof(CK_ULONG))
        return ulDefault;
    CK_ULONG ulValue = 0;
    memcpy(&ulValue, it->second.data(), sizeof(ulValue));
    return ulValue;
}

// A session object is seen only by the session whose handle is stored in its owner. A private
// object is seen only while bUserLoggedIn reports a login on the session's slot.
bool bVisible(const Object& object, const Session& session)
{
    if (!object.bIsTokenObject() && object.owner != session.handle)
        return false;
    return !object.bFlag(CKA_PRIVATE, false) || bUserLoggedIn(session.slot);
}

// Without per-session handles the object number is itself the handle. Otherwise the first request
// draws a new handle from the shared counter and records it both ways. Example: object 5 first
// gets handle 100, every later call for 5 in this session returns 100, and objectNumberOf maps 100
// back to 5.
CK_OBJECT_HANDLE handedOut(Session& session, CK_OBJECT_HANDLE objectNumber)
{
    if (!bHandlesPerSession())
        return objectNumber;
    auto it = session.handedOut.find(objectNumber);
    if (it != session.handedOut.end())
        return it->second;
    const CK_OBJECT_HANDLE handle = state().nextSessionHandle++;
    session.handedOut[objectNumber] = handle;
    session.objectOf[handle] = objectNumber;
    return handle;
}

namespace {

// The module's number of the object that the session knows as `handle`; 0
// for a handle the session never gave out.
CK_OBJECT_HANDLE objectNumberOf(const Session& session, CK_OBJECT_HANDLE handle)
{
    if (!bHandlesPerSession())
        return handle;
    auto it = session.objectOf.find(handle);
    return it == session.objectOf.end() ? 0 : it->second;
}

} // namespace

// The handle is first translated to the module's object number. An object that exists but is not
// visible returns nullptr, exactly like an unknown one, so callers report
// CKR_OBJECT_HANDLE_INVALID in both cases.
Object* pFindObject(Token& t, const Session& session, CK_OBJECT_HANDLE handle)
{
    handle = objectNumberOf(session, handle);
    if (handle == 0)
        return nullptr;
    for (Object& object : t.objects)
        if (object.handle == handle)
            return bVisible(object, session) ? &object : nullptr;
    return nullptr;
}

// Integer attributes are kept as CK_ULONG; the maker's 4-byte form is widened.
Bytes normalised(CK_ATTRIBUTE_TYPE type, const void* pValue, CK_ULONG length)
{
    const unsigned char* pBytes = static_cast<const unsigned char*>(pValue);
    const bool bInteger = type == CKA_CLASS || type == CKA_KEY_TYPE || type == CKA_CERTIFICATE_TYPE;
    // Only class, key type and certificate type are widened, and only from 4 bytes when CK_ULONG
    // is wider. Example: a 4-byte value of 3 becomes an 8-byte CK_ULONG of 3 in native byte order.
    if (bInteger && length == 4 && sizeof(CK_ULONG) != 4) {
        uint32_t u32Value = 0;
        memcpy(&u32Value, pBytes, 4);
        CK_ULONG ulValue = u32Value;
        const unsigned char* pWide = reinterpret_cast<const unsigned char*>(&ulValue);
        return Bytes(pWide, pWide + sizeof(ulValue));
    }
    // Everything else is copied byte for byte. A null pValue gives an empty value even when length
    // is nonzero.
    return pBytes ? Bytes(pBytes, pBytes + length) : Bytes();
}

// The raw bytes of the value in native order and width, the form ulValue reads back.
Bytes ulongBytes(CK_ULONG ulValue)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&ulValue);
    return Bytes(p, p + sizeof(ulValue));
}

Bytes storedInNativeWidth(CK_ATTRIBUTE_TYPE type, const Bytes& stored)
{
    // The attributes that the library keeps as CK_ULONG (ulongBytes).
    static const CK_ATTRIBUTE_TYPE kUlongTypes[] = {
        CKA_CLASS, CKA_KEY_TYPE, CKA_CERTIFICATE_TYPE, CKA_KEY_GEN_MECHANISM,
        CKA_CERTIFICATE_CATEGORY, CKA_JAVA_MIDP_SECURITY_DOMAIN, CKA_NAME_HASH_ALGORITHM};
    const bool bUlong = std::find(std::begin(kUlongTypes), std::end(kUlongTypes), type) != std::end(kUlongTypes);
    // Only the listed types are converted, and only from a 4- or 8-byte value of the other width.
    // Values already native, or of any other length, come back unchanged.
    if (!bUlong || stored.size() == sizeof(CK_ULONG) || (stored.size() != 4 && stored.size() != 8))
        return stored;
    // Both platforms are little-endian.
    uint64_t u64Value = 0;
    // Bytes are read from the last to the first, so {1,0,0,0} becomes 1. On a 4-byte CK_ULONG the
    // cast keeps only the low 32 bits of an 8-byte value.
    for (size_t i = stored.size(); i-- > 0;)
        u64Value = (u64Value << 8) | stored[i];
    return ulongBytes(static_cast<CK_ULONG>(u64Value));
}

namespace {

// Only fills gaps: an attribute the template supplied keeps its value.
void vSetDefault(Object& object, CK_ATTRIBUTE_TYPE type, const Bytes& value)
{
    if (object.attributes.count(type) == 0)
        object.attributes[type] = value;
}

void vSetDefaults(Object& object, std::initializer_list<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> defaults)
{
    for (const auto& entry : defaults)
        vSetDefault(object, entry.first, entry.second);
}

// One-byte CK_BBOOL values, matching what bFlag and rvCheckChange expect.
const Bytes kYes{CK_TRUE};
const Bytes kNo{CK_FALSE};

// CKA_LOCAL and CKA_KEY_GEN_MECHANISM record whether the key was generated here. An imported key
// gets CK_FALSE and CK_UNAVAILABLE_INFORMATION.
void vCompleteKey(Object& object, bool bGenerated)
{
    vSetDefaults(object, {{CKA_ID, {}},
                          {CKA_START_DATE, {}},
                          {CKA_END_DATE, {}},
                          {CKA_DERIVE, kNo},
                          {CKA_LOCAL, bGenerated ? kYes : kNo},
                          {CKA_KEY_GEN_MECHANISM,
                           ulongBytes(bGenerated ? CKM_EC_KEY_PAIR_GEN : CK_UNAVAILABLE_INFORMATION)},
                          {CKA_SUBJECT, {}}});
}

void vCompletePublicKey(Object& object)
{
    vSetDefaults(object, {{CKA_ENCRYPT, kNo},
                          {CKA_VERIFY, kYes},
                          {CKA_VERIFY_RECOVER, kNo},
                          {CKA_WRAP, kNo},
                          {CKA_TRUSTED, kNo}});
}

void vCompletePrivateKey(Object& object, bool bGenerated)
{
    vSetDefaults(object, {{CKA_SENSITIVE, kYes},
                          {CKA_DECRYPT, kNo},
                          {CKA_SIGN, kYes},
                          {CKA_SIGN_RECOVER, kNo},
                          {CKA_UNWRAP, kNo},
                          {CKA_EXTRACTABLE, kNo},
                          {CKA_WRAP_WITH_TRUSTED, kNo},
                          {CKA_ALWAYS_AUTHENTICATE, kNo}});
    // A key made here has been sensitive and unextractable all its life when
    // it is so now; an imported key's history is unknown.
    const bool bSensitive = object.bFlag(CKA_SENSITIVE, true);
    const bool bExtractable = object.bFlag(CKA_EXTRACTABLE, false);
    // These two are overwritten unconditionally, so any value the template gave for them is
    // replaced. Example: a generated key with CKA_EXTRACTABLE true gets CKA_NEVER_EXTRACTABLE
    // false.
    object.attributes[CKA_ALWAYS_SENSITIVE] = bGenerated && bSensitive ? kYes : kNo;
    object.attributes[CKA_NEVER_EXTRACTABLE] = bGenerated && !bExtractable ? kYes : kNo;
}

void vCompleteCertificate(Object& object)
{
    vSetDefaults(object, {{CKA_TRUSTED, kNo},
                          {CKA_CERTIFICATE_CATEGORY, ulongBytes(0)},  // unspecified
                          {CKA_START_DATE, {}},
                          {CKA_END_DATE, {}}});
    // A certificate with no type given is treated as X.509 and receives the X.509 attribute set.
    if (object.ulValue(CKA_CERTIFICATE_TYPE, CKC_X_509) == CKC_X_509)
        vSetDefaults(object, {{CKA_SUBJECT, {}},
                              {CKA_ID, {}},
                              {CKA_ISSUER, {}},
                              {CKA_SERIAL_NUMBER, {}},
                              {CKA_VALUE, {}},
                              {CKA_URL, {}},
                              {CKA_HASH_OF_SUBJECT_PUBLIC_KEY, {}},
                              {CKA_HASH_OF_ISSUER_PUBLIC_KEY, {}},
                              {CKA_JAVA_MIDP_SECURITY_DOMAIN, ulongBytes(0)},
                              {CKA_NAME_HASH_ALGORITHM, ulongBytes(CKM_SHA_1)}});
}

} // namespace

void vCompleteObject(Object& object, bool bGenerated)
{
    // An object without a class is completed as a data object. CKA_PRIVATE defaults to true only
    // for a generated private key.
    const CK_OBJECT_CLASS objectClass = object.ulValue(CKA_CLASS, CKO_DATA);
    vSetDefaults(object, {{CKA_TOKEN, kNo},
                          {CKA_PRIVATE, bGenerated && objectClass == CKO_PRIVATE_KEY ? kYes : kNo},
                          {CKA_MODIFIABLE, kYes},
                          {CKA_COPYABLE, kYes},
                          {CKA_DESTROYABLE, kYes},
                          {CKA_LABEL, {}}});
    // Classes other than the four handled here get only the common defaults above.
    switch (objectClass) {
    case CKO_PUBLIC_KEY:
        vCompleteKey(object, bGenerated);
        vCompletePublicKey(object);
        break;
    case CKO_PRIVATE_KEY:
        vCompleteKey(object, bGenerated);
        vCompletePrivateKey(object, bGenerated);
        break;
    case CKO_CERTIFICATE:
        vCompleteCertificate(object);
        break;
    case CKO_DATA:
        vSetDefaults(object, {{CKA_APPLICATION, {}}, {CKA_OBJECT_ID, {}}, {CKA_VALUE, {}}});
        break;
    default:
        break;
    }
}

} // namespace vt

namespace {

// Every template attribute must be present and byte-equal after the same normalisation used when
// storing. An empty template matches every object.
bool bMatches(const vt::Object& object, const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount)
{
    for (CK_ULONG i = 0; i < ulCount; ++i) {
        auto it = object.attributes.find(pTemplate[i].type);
        if (it == object.attributes.end()
            || it->second != vt::normalised(pTemplate[i].type, pTemplate[i].pValue, pTemplate[i].ulValueLen))
            return false;
    }
    return true;
}

bool bSensitive(const vt::Object& object, CK_ATTRIBUTE_TYPE type)
{
    // Only CKA_VALUE of a private key is withheld. Because CKA_EXTRACTABLE defaults to false, a
    // key missing it is withheld too.
    return object.ulValue(CKA_CLASS, CKO_DATA) == CKO_PRIVATE_KEY && type == CKA_VALUE
           && (object.bFlag(CKA_SENSITIVE, true) || !object.bFlag(CKA_EXTRACTABLE, false));
}

// The value handed out: CKA_KEY_TYPE in the maker's 4-byte form unless the
// native form is configured.
vt::Bytes outgoing(const vt::Object& object, CK_ATTRIBUTE_TYPE type, const vt::Bytes& stored)
{
    // With a configured length of 4, a full-width stored key type is cut to a 32-bit value in
    // native order. Every other attribute is returned as stored.
    if (type == CKA_KEY_TYPE && vt::uKeyTypeLength() == 4 && stored.size() == sizeof(CK_ULONG)) {
        uint32_t u32Value = static_cast<uint32_t>(object.ulValue(CKA_KEY_TYPE, 0));
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&u32Value);
        return vt::Bytes(p, p + 4);
    }
    return stored;
}

} // namespace

CK_RV vt_C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                        CK_OBJECT_HANDLE_PTR phObject)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (pTemplate == nullptr || phObject == nullptr)
        return CKR_ARGUMENTS_BAD;
    // Attributes land in a map keyed by type, so a type repeated in the template keeps its last
    // value.
    vt::Object object;
    for (CK_ULONG i = 0; i < ulCount; ++i)
        object.attributes[pTemplate[i].type] =
            vt::normalised(pTemplate[i].type, pTemplate[i].pValue, pTemplate[i].ulValueLen);
    // CKA_CLASS must be present, since every completion step and check below depends on it.
    if (object.attributes.count(CKA_CLASS) == 0)
        return CKR_TEMPLATE_INCOMPLETE;
    // Completion runs before the checks so that the defaults for CKA_TOKEN and CKA_PRIVATE take
    // part in them.
    vt::vCompleteObject(object, false);
    if (object.bIsTokenObject() && !pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    if (object.bFlag(CKA_PRIVATE, false) && !vt::bUserLoggedIn(pSession->slot))
        return CKR_USER_NOT_LOGGED_IN;
    // rvCommit is called only for a token object. A session object is added without it.
    vt::TokenChange change(*pSessionToken);
    // Object numbers come from a per-token counter and are never reused within that counter.
    object.handle = pSessionToken->nextHandle++;
    // The owner ties a session object to its session for bVisible and for removal when the session
    // ends.
    object.owner = hSession;
    pSessionToken->objects.push_back(object);
    if (object.bIsTokenObject()) {
        if (CK_RV rv = change.rvCommit())
            return rv;
    }
    *phObject = vt::handedOut(*pSession, object.handle);
    return CKR_OK;
}

CK_RV vt_C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    vt::Object* pObject = vt::pFindObject(*pSessionToken, *pSession, hObject);
    if (pObject == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    const bool bTokenObject = pObject->bIsTokenObject();
    if (bTokenObject && !pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    if (!pObject->bFlag(CKA_DESTROYABLE, true))
        return CKR_ACTION_PROHIBITED;
    vt::TokenChange change(*pSessionToken);
    auto& objects = pSessionToken->objects;
    // pObject points into the objects vector, so its distance from data() is the element's index.
    objects.erase(objects.begin() + (pObject - objects.data()));
    return bTokenObject ? change.rvCommit() : CKR_OK;
}

CK_RV vt_C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                             CK_ULONG ulCount)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (pTemplate == nullptr)
        return CKR_ARGUMENTS_BAD;
    const vt::Object* pObject = vt::pFindObject(*pSessionToken, *pSession, hObject);
    if (pObject == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    CK_RV rv = CKR_OK;
    // Processing continues past failing entries. Each of them gets CK_UNAVAILABLE_INFORMATION, and
    // rv keeps the last error met.
    for (CK_ULONG i = 0; i < ulCount; ++i) {
        CK_ATTRIBUTE& attribute = pTemplate[i];
        auto it = pObject->attributes.find(attribute.type);
        if (it == pObject->attributes.end()) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        if (bSensitive(*pObject, attribute.type)) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_SENSITIVE;
            continue;
        }
        const vt::Bytes value = outgoing(*pObject, attribute.type, it->second);
        // A null pValue is a length query, and only ulValueLen is set.
        if (attribute.pValue != nullptr) {
            if (attribute.ulValueLen < value.size()) {
                attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                rv = CKR_BUFFER_TOO_SMALL;
                continue;
            }
            // An empty value skips memcpy and reports a length of 0.
            if (!value.empty())
                memcpy(attribute.pValue, value.data(), value.size());
        }
        attribute.ulValueLen = value.size();
    }
    return rv;
}

namespace {

// Attributes fixed once the object exists.
bool bReadOnly(const vt::Object& object, CK_ATTRIBUTE_TYPE type)
{
    switch (type) {
    case CKA_CLASS:
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE:
    case CKA_COPYABLE:
    case CKA_DESTROYABLE:
    case CKA_KEY_TYPE:
    case CKA_LOCAL:
    case CKA_KEY_GEN_MECHANISM:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_EC_PARAMS:
    case CKA_EC_POINT:
    case CKA_CERTIFICATE_TYPE:
        return true;
    case CKA_VALUE:
        // CKA_VALUE may be changed only on data objects.
        return object.ulValue(CKA_CLASS, CKO_DATA) != CKO_DATA;
    default:
        return false;
    }
}

bool bIsFlag(CK_ATTRIBUTE_TYPE type)
{
    switch (type) {
    case CKA_SENSITIVE: case CKA_EXTRACTABLE: case CKA_ENCRYPT: case CKA_DECRYPT: case CKA_SIGN:
    case CKA_SIGN_RECOVER: case CKA_VERIFY: case CKA_VERIFY_RECOVER: case CKA_WRAP: case CKA_UNWRAP:
    case CKA_DERIVE: case CKA_TRUSTED: case CKA_WRAP_WITH_TRUSTED: case CKA_ALWAYS_AUTHENTICATE:
        return true;
    default:
        return false;
    }
}

// Whether the attribute may take the value: CKR_OK or the reason why not.
CK_RV rvCheckChange(const vt::Object& object, const CK_ATTRIBUTE& attribute)
{
    // An attribute must already exist to be changed, so this path never adds attributes.
    if (object.attributes.count(attribute.type) == 0)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    if (bReadOnly(object, attribute.type))
        return CKR_ATTRIBUTE_READ_ONLY;
    if (attribute.pValue == nullptr && attribute.ulValueLen > 0)
        return CKR_ARGUMENTS_BAD;
    // The exact one-byte length for a flag, together with the null check above, guarantees pValue
    // is non-null before it is dereferenced below.
    if (bIsFlag(attribute.type) && attribute.ulValueLen != sizeof(CK_BBOOL))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    // Always false for non-flag types, so the two rules below never fire for them.
    const bool bValue = bIsFlag(attribute.type) && *static_cast<const CK_BBOOL*>(attribute.pValue) != CK_FALSE;
    // A sensitive key stays sensitive, an unextractable one unextractable.
    if (attribute.type == CKA_SENSITIVE && object.bFlag(CKA_SENSITIVE, false) && !bValue)
        return CKR_ATTRIBUTE_READ_ONLY;
    if (attribute.type == CKA_EXTRACTABLE && !object.bFlag(CKA_EXTRACTABLE, true) && bValue)
        return CKR_ATTRIBUTE_READ_ONLY;
    return CKR_OK;
}

} // namespace

CK_RV vt_C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                             CK_ULONG ulCount)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (pTemplate == nullptr && ulCount > 0)
        return CKR_ARGUMENTS_BAD;
    vt::Object* pObject = vt::pFindObject(*pSessionToken, *pSession, hObject);
    if (pObject == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    if (pObject->bIsTokenObject() && !pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    if (!pObject->bFlag(CKA_MODIFIABLE, true))
        return CKR_ACTION_PROHIBITED;
    // All or nothing: every change is checked before any is made.
    for (CK_ULONG i = 0; i < ulCount; ++i)
        if (CK_RV rv = rvCheckChange(*pObject, pTemplate[i]))
            return rv;
    // Read before the changes below, although CKA_TOKEN is read-only and cannot change anyway.
    const bool bTokenObject = pObject->bIsTokenObject();
    vt::TokenChange change(*pSessionToken);
    // A type repeated in the template was checked against the old object each time, and its last
    // value wins here.
    for (CK_ULONG i = 0; i < ulCount; ++i)
        pObject->attributes[pTemplate[i].type] =
            vt::normalised(pTemplate[i].type, pTemplate[i].pValue, pTemplate[i].ulValueLen);
    return bTokenObject ? change.rvCommit() : CKR_OK;
}

CK_RV vt_C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (pulSize == nullptr)
        return CKR_ARGUMENTS_BAD;
    const vt::Object* pObject = vt::pFindObject(*pSessionToken, *pSession, hObject);
    if (pObject == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    CK_ULONG ulSize = 0;
    // An estimate: for each attribute, the size of its type plus its value bytes. Example: 10
    // one-byte attributes with an 8-byte type give 90.
    for (const auto& attribute : pObject->attributes)
        ulSize += sizeof(CK_ATTRIBUTE_TYPE) + attribute.second.size();
    *pulSize = ulSize;
    return CKR_OK;
}

CK_RV vt_C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    // A session runs only one search at a time.
    if (pSession->findActive)
        return CKR_OPERATION_ACTIVE;
    if (pTemplate == nullptr && ulCount > 0)
        return CKR_ARGUMENTS_BAD;
    // The matches are fixed here as object numbers. Objects created later are not found, and
    // handles are assigned only in C_FindObjects.
    pSession->found.clear();
    pSession->foundNext = 0;
    for (const vt::Object& object : pSessionToken->objects)
        if (vt::bVisible(object, *pSession) && bMatches(object, pTemplate, ulCount))
            pSession->found.push_back(object.handle);
    pSession->findActive = true;
    return CKR_OK;
}

CK_RV vt_C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                       CK_ULONG_PTR pulObjectCount)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (!pSession->findActive)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (phObject == nullptr || pulObjectCount == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_ULONG ulFound = 0;
    // Resumes at foundNext. Once the list is used up, further calls return a count of 0 with
    // CKR_OK.
    while (ulFound < ulMaxObjectCount && pSession->foundNext < pSession->found.size())
        phObject[ulFound++] = vt::handedOut(*pSession, pSession->found[pSession->foundNext++]);
    *pulObjectCount = ulFound;
    return CKR_OK;
}

CK_RV vt_C_FindObjectsFinal(CK_SESSION_HANDLE hSession)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (!pSession->findActive)
        return CKR_OPERATION_NOT_INITIALIZED;
    pSession->findActive = false;
    // foundNext is left as it is; C_FindObjectsInit resets it for the next search.
    pSession->found.clear();
    return CKR_OK;
}
