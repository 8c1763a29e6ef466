// KrymHelper: construction, sessions and login, object search, attributes.
#include "KrymHelper.h"

#include <algorithm>

#include "KrymDevice.h"
#include "KrymRandom.h"

KrymHelper::KrymHelper(halvor::ILogTarget& log) : m_log(log)
{
    // Each helper seeds the shared random generator once, before any request can be signed with
    // it.
    vSeedKrymRandom();
}

bool KrymHelper::bLibraryLoaded(std::string& err) const
{
    if (g_pFunctionList != nullptr)
        return true;
    err = "No security module library is loaded.";
    return false;
}

CK_RV KrymHelper::iOpenSessionAndLogin(SessionGuard& guard, std::string& err, CK_SLOT_ID slotId,
                                       const std::string& pin, CK_USER_TYPE userType, CK_FLAGS flags)
{
    if (!bLibraryLoaded(err))
        return CKR_GENERAL_ERROR;
    // Any session the guard still holds is closed before its handle is overwritten by the new one.
    guard.vClose();
    CK_RV rv = g_pFunctionList->C_OpenSession(slotId, flags, nullptr, nullptr, &guard.hSession);
    if (rv != CKR_OK) {
        err = "Failed to open session.";
        m_log.log(halvor::LOG_FAILURE, "OpenSession failed: 0x%lx", rv);
        return rv;
    }
    // The guard owns the session from here on, so a failed login below still closes it on return.
    guard.bClosed = false;
    rv = g_pFunctionList->C_Login(guard.hSession, userType,
                                  reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                                  pin.size());
    // A user who is already logged in counts as success. Any other login failure returns with the
    // session still open, for the guard to close.
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN)
        return CKR_OK;
    err = "Krym Login failed.";
    m_log.log(halvor::LOG_FAILURE, "Login failed: 0x%lx", rv);
    return rv;
}

CK_RV KrymHelper::iBeginOperation(OperationGuard& operation, std::string& err, CK_SLOT_ID slotId, CK_FLAGS flags,
                                  const std::string* pPin, const char* pszInitializeFailure)
{
    if (!bLibraryLoaded(err))
        return CKR_GENERAL_ERROR;
    CK_RV rv = iBeginLibraryOperation(operation);
    if (rv != CKR_OK) {
        // With no failure text, a failed C_Initialize leaves err and the log untouched and only
        // the code is returned.
        if (pszInitializeFailure != nullptr) {
            m_log.log(halvor::LOG_FAILURE, "Initialize failed %lx", rv);
            err = pszInitializeFailure;
        }
        return rv;
    }
    // With a PIN the session is also logged in as the user. Without one, a session is opened with
    // no login.
    if (pPin != nullptr)
        return iOpenSessionAndLogin(operation.session, err, slotId, *pPin, CKU_USER, flags);
    rv = g_pFunctionList->C_OpenSession(slotId, flags, nullptr, nullptr, &operation.session.hSession);
    if (rv != CKR_OK) {
        err = "Failed to open session.";
        return rv;
    }
    operation.session.bClosed = false;
    return CKR_OK;
}

namespace {
CK_RV rvFindObjects(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount,
                    CK_OBJECT_HANDLE* phObjects, CK_ULONG* pulCount)
{
    // The search state ties up the session, so it is always ended with C_FindObjectsFinal once
    // C_FindObjectsInit has succeeded, whatever C_FindObjects returned.
    CK_RV rv = g_pFunctionList->C_FindObjectsInit(hSession, pTemplate, ulCount);
    if (rv != CKR_OK)
        return rv;
    // On entry *pulCount is the room in phObjects; on return it is the number of handles found, or
    // 0 when C_FindObjects fails. A single call is made, so matches beyond the room are not seen.
    CK_ULONG ulCapacity = *pulCount;
    CK_ULONG ulFound = 0;
    rv = g_pFunctionList->C_FindObjects(hSession, phObjects, ulCapacity, &ulFound);
    // A module that reports more than it had room for is believed only as far
    // as the room goes.
    *pulCount = rv == CKR_OK ? std::min(ulFound, ulCapacity) : 0;
    g_pFunctionList->C_FindObjectsFinal(hSession);
    return rv;
}
} // namespace

CK_RV KrymHelper::iFindObjectsById(CK_SESSION_HANDLE* phSession, CK_OBJECT_CLASS objectClass,
                                   CK_OBJECT_HANDLE* phObjects, CK_ULONG* pulCount,
                                   const unsigned char* pId, size_t idLength)
{
    // Both attributes must match. An ID of length zero is passed as a zero-length CKA_ID.
    CK_ATTRIBUTE aTemplate[] = {
        {CKA_ID, const_cast<unsigned char*>(pId), ulAttributeLength(idLength)},
        {CKA_CLASS, &objectClass, sizeof(objectClass)},
    };
    return rvFindObjects(*phSession, aTemplate, 2, phObjects, pulCount);
}

CK_RV KrymHelper::iFindObjectsByLabel(CK_SESSION_HANDLE* phSession, CK_OBJECT_CLASS objectClass,
                                      CK_OBJECT_HANDLE* phObjects, CK_ULONG* pulCount,
                                      const std::string& label)
{
    CK_ATTRIBUTE aTemplate[] = {
        {CKA_LABEL, const_cast<char*>(label.data()), ulAttributeLength(label.size())},
        {CKA_CLASS, &objectClass, sizeof(objectClass)},
    };
    return rvFindObjects(*phSession, aTemplate, 2, phObjects, pulCount);
}

CK_RV KrymHelper::iFindObjectsByLabelAndId(CK_SESSION_HANDLE* phSession, CK_OBJECT_CLASS objectClass,
                                           CK_OBJECT_HANDLE* phObjects, CK_ULONG* pulCount,
                                           const std::string& label, const unsigned char* pId,
                                           size_t idLength)
{
    CK_ATTRIBUTE aTemplate[] = {
        {CKA_CLASS, &objectClass, sizeof(objectClass)},
        {CKA_LABEL, const_cast<char*>(label.data()), ulAttributeLength(label.size())},
        {CKA_ID, const_cast<unsigned char*>(pId), ulAttributeLength(idLength)},
    };
    return rvFindObjects(*phSession, aTemplate, 3, phObjects, pulCount);
}

bool KrymHelper::bAttributeLengthUsable(const CK_ATTRIBUTE& attribute)
{
    // Used before any buffer is sized from a length the module reported; longer lengths are logged
    // and refused.
    if (attribute.ulValueLen <= KRYM_MAX_ATTRIBUTE_LENGTH)
        return true;
    m_log.log(halvor::LOG_FAILURE, "C_GetAttributeValue reported an unusable length %lu for attribute 0x%lx",
              attribute.ulValueLen, attribute.type);
    return false;
}

CK_RV KrymHelper::iGetAttributeValue(std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                     CK_ATTRIBUTE_TYPE type, std::vector<unsigned char>& value)
{
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    // The first call passes no buffer and only learns the length.
    CK_RV rv = g_pFunctionList->C_GetAttributeValue(hSession, hObject, &attribute, 1);
    if (rv != CKR_OK) {
        m_log.log(halvor::LOG_FAILURE, "C_GetAttributeValue failed while determining size, 0x%lx", rv);
        return rv;
    }
    // A zero length returns CKR_OK and leaves value as the caller passed it.
    if (attribute.ulValueLen == 0)
        return CKR_OK;
    if (!bAttributeLengthUsable(attribute)) {
        err = "The security module reported an invalid attribute length.";
        return CKR_FUNCTION_FAILED;
    }
    const CK_ULONG ulLength = attribute.ulValueLen;
    value.resize(ulLength);
    attribute.pValue = value.data();
    // The second call fills the vector sized from the first call's length.
    rv = g_pFunctionList->C_GetAttributeValue(hSession, hObject, &attribute, 1);
    if (rv != CKR_OK) {
        m_log.log(halvor::LOG_FAILURE, "C_GetAttributeValue failed while retrieving values, 0x%lx", rv);
        return rv;
    }
    // A value that is empty on the second read is returned as an empty vector.
    if (attribute.ulValueLen == 0)
        value.clear();
    return CKR_OK;
}
