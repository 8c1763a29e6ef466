// The module as a whole: slots, token information, initialisation, user PIN.
#include "KrymDevice.h"

#include <algorithm>
#include <cstring>

#include "KrymLength.h"

namespace {

CK_UTF8CHAR_PTR pPinBytes(const std::string& pin)
{
    // The pointer points into pin's own storage. The module is given a byte count alongside it, so
    // no terminating NUL is relied on; the string must outlive the call.
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
}

} // namespace

bool bKrymLibraryLoaded()
{
    return g_pFunctionList != nullptr;
}

CK_RV iBeginLibraryOperation(OperationGuard& operation)
{
    // The finalise guard is engaged only on success, so C_Finalize is never called for a library
    // that this operation did not initialise.
    const CK_RV rv = g_pFunctionList->C_Initialize(nullptr);
    if (rv == CKR_OK)
        operation.finalize.emplace();
    return rv;
}

CK_RV iCountPresentTokens(CK_ULONG* pulCount)
{
    return g_pFunctionList->C_GetSlotList(CK_TRUE, nullptr, pulCount);
}

CK_RV iGetSinglePresentTokenSlot(CK_SLOT_ID* pSlotId)
{
    CK_ULONG ulCount = 1;
    // With room for one slot, more than one present module makes C_GetSlotList report
    // CKR_BUFFER_TOO_SMALL instead of picking one.
    return g_pFunctionList->C_GetSlotList(CK_TRUE, pSlotId, &ulCount);
}

CK_RV iGetTokenInfo(CK_SLOT_ID slotId, CK_TOKEN_INFO* pInfo)
{
    return g_pFunctionList->C_GetTokenInfo(slotId, pInfo);
}

CK_RV iInitToken(CK_SLOT_ID slotId, const std::string& soPin, const std::string& label)
{
    CK_UTF8CHAR tokenLabel[32];
    // The label field is fixed-width and blank-padded with no NUL. Longer labels are cut to 32
    // bytes, and an empty label gives 32 blanks.
    std::memset(tokenLabel, ' ', sizeof(tokenLabel));
    std::memcpy(tokenLabel, label.data(), std::min(label.size(), sizeof(tokenLabel)));
    return g_pFunctionList->C_InitToken(slotId, pPinBytes(soPin), ulAttributeLength(soPin.size()), tokenLabel);
}

CK_RV iInitUserPin(CK_SLOT_ID slotId, const std::string& soPin, const std::string& pin)
{
    SessionGuard session;
    CK_RV rv = g_pFunctionList->C_OpenSession(slotId, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr,
                                              &session.hSession);
    if (rv != CKR_OK)
        return rv;
    // bClosed is cleared only once the session exists, so the guard closes it on every later
    // return, including a failed login.
    session.bClosed = false;
    rv = g_pFunctionList->C_Login(session.hSession, CKU_SO, pPinBytes(soPin), ulAttributeLength(soPin.size()));
    if (rv != CKR_OK)
        return rv;
    return g_pFunctionList->C_InitPIN(session.hSession, pPinBytes(pin), ulAttributeLength(pin.size()));
}
