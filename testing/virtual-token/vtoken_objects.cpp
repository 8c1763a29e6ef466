// Objects: creation, destruction, attributes and search.
#include "vtoken_entry.h"

namespace vt {

bool Object::bFlag(CK_ATTRIBUTE_TYPE type, bool bDefault) const
{
    auto it = attributes.find(type);
    return it == attributes.end() || it->second.empty() ? bDefault : it->second[0] != 0;
}

CK_ULONG Object::ulValue(CK_ATTRIBUTE_TYPE type, CK_ULONG ulDefault) const
{
    auto it = attributes.find(type);
    if (it == attributes.end() || it->second.size() != sizeof(CK_ULONG))
        return ulDefault;
    CK_ULONG ulValue = 0;
    memcpy(&ulValue, it->second.data(), sizeof(ulValue));
    return ulValue;
}

bool bVisible(const Object& object, const Session& session)
{
    if (!object.bIsTokenObject() && object.owner != session.handle)
        return false;
    return !object.bFlag(CKA_PRIVATE, false) || bUserLoggedIn(session.slot);
}

Object* pFindObject(Token& t, const Session& session, CK_OBJECT_HANDLE handle)
{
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
    if (bInteger && length == 4 && sizeof(CK_ULONG) != 4) {
        uint32_t u32Value = 0;
        memcpy(&u32Value, pBytes, 4);
        CK_ULONG ulValue = u32Value;
        const unsigned char* pWide = reinterpret_cast<const unsigned char*>(&ulValue);
        return Bytes(pWide, pWide + sizeof(ulValue));
    }
    return pBytes ? Bytes(pBytes, pBytes + length) : Bytes();
}

} // namespace vt

namespace {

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
    return object.ulValue(CKA_CLASS, CKO_DATA) == CKO_PRIVATE_KEY && type == CKA_VALUE
           && (object.bFlag(CKA_SENSITIVE, true) || !object.bFlag(CKA_EXTRACTABLE, false));
}

// The value handed out: CKA_KEY_TYPE in the maker's 4-byte form unless the
// native form is configured.
vt::Bytes outgoing(const vt::Object& object, CK_ATTRIBUTE_TYPE type, const vt::Bytes& stored)
{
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
    VT_ENTER("C_CreateObject");
    VT_SESSION(pSession, hSession);
    if (pTemplate == nullptr || phObject == nullptr)
        return CKR_ARGUMENTS_BAD;
    vt::Object object;
    for (CK_ULONG i = 0; i < ulCount; ++i)
        object.attributes[pTemplate[i].type] =
            vt::normalised(pTemplate[i].type, pTemplate[i].pValue, pTemplate[i].ulValueLen);
    if (object.attributes.count(CKA_CLASS) == 0)
        return CKR_TEMPLATE_INCOMPLETE;
    if (object.bIsTokenObject() && !pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    if (object.bFlag(CKA_PRIVATE, false) && !vt::bUserLoggedIn(pSession->slot))
        return CKR_USER_NOT_LOGGED_IN;
    object.handle = pSessionToken->nextHandle++;
    object.owner = hSession;
    pSessionToken->objects.push_back(object);
    if (object.bIsTokenObject())
        vt::vSaveToken(*pSessionToken);
    *phObject = object.handle;
    return CKR_OK;
}

CK_RV vt_C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject)
{
    VT_ENTER("C_DestroyObject");
    VT_SESSION(pSession, hSession);
    vt::Object* pObject = vt::pFindObject(*pSessionToken, *pSession, hObject);
    if (pObject == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    const bool bTokenObject = pObject->bIsTokenObject();
    if (bTokenObject && !pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    auto& objects = pSessionToken->objects;
    objects.erase(objects.begin() + (pObject - objects.data()));
    if (bTokenObject)
        vt::vSaveToken(*pSessionToken);
    return CKR_OK;
}

CK_RV vt_C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                             CK_ULONG ulCount)
{
    VT_ENTER("C_GetAttributeValue");
    VT_SESSION(pSession, hSession);
    if (pTemplate == nullptr)
        return CKR_ARGUMENTS_BAD;
    const vt::Object* pObject = vt::pFindObject(*pSessionToken, *pSession, hObject);
    if (pObject == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    CK_RV rv = CKR_OK;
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
        if (attribute.pValue != nullptr) {
            if (attribute.ulValueLen < value.size()) {
                attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
                rv = CKR_BUFFER_TOO_SMALL;
                continue;
            }
            if (!value.empty())
                memcpy(attribute.pValue, value.data(), value.size());
        }
        attribute.ulValueLen = value.size();
    }
    return rv;
}

CK_RV vt_C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    VT_ENTER("C_FindObjectsInit");
    VT_SESSION(pSession, hSession);
    if (pSession->findActive)
        return CKR_OPERATION_ACTIVE;
    if (pTemplate == nullptr && ulCount > 0)
        return CKR_ARGUMENTS_BAD;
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
    VT_ENTER("C_FindObjects");
    VT_SESSION(pSession, hSession);
    if (!pSession->findActive)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (phObject == nullptr || pulObjectCount == nullptr)
        return CKR_ARGUMENTS_BAD;
    CK_ULONG ulFound = 0;
    while (ulFound < ulMaxObjectCount && pSession->foundNext < pSession->found.size())
        phObject[ulFound++] = pSession->found[pSession->foundNext++];
    *pulObjectCount = ulFound;
    return CKR_OK;
}

CK_RV vt_C_FindObjectsFinal(CK_SESSION_HANDLE hSession)
{
    VT_ENTER("C_FindObjectsFinal");
    VT_SESSION(pSession, hSession);
    if (!pSession->findActive)
        return CKR_OPERATION_NOT_INITIALIZED;
    pSession->findActive = false;
    pSession->found.clear();
    return CKR_OK;
}
