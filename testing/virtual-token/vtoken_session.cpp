// Sessions and login.
#include "vtoken_entry.h"

namespace {

bool bSessionsLeftOnSlot(CK_SLOT_ID slot)
{
    // Linear scan over every open session of the module.
    for (const auto& entry : vt::state().sessions)
        if (entry.second.slot == slot)
            return true;
    return false;
}

// Drops the session's own objects and, with its slot's last session, the login.
void vEndSession(vt::Session& session)
{
    // The slot is copied first because the session is erased from the map below, which leaves the
    // reference dangling.
    const CK_SLOT_ID slot = session.slot;
    if (vt::Token* pToken = vt::pSessionToken(session)) {
        auto& objects = pToken->objects;
        // erase returns the next iterator. Only session objects owned by this session are removed,
        // and token objects stay.
        for (auto it = objects.begin(); it != objects.end();)
            it = (!it->bIsTokenObject() && it->owner == session.handle) ? objects.erase(it) : it + 1;
    }
    vt::state().sessions.erase(session.handle);
    vt::vCountSessions(-1);
    // A login belongs to the slot and is shared by its sessions, so it ends only with the slot's
    // last session.
    if (!bSessionsLeftOnSlot(slot))
        vt::state().logins.erase(slot);
}

} // namespace

CK_RV vt_C_OpenSession(CK_SLOT_ID slotId, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR phSession)
{
    VT_ENTER();
    if (phSession == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (!(flags & CKF_SERIAL_SESSION))
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    std::string serial;
    if (!vt::bSlotPresent(slotId, &serial))
        return CKR_SLOT_ID_INVALID;
    if (!vt::token(serial).initialized)
        return CKR_TOKEN_NOT_RECOGNIZED;
    auto login = vt::state().logins.find(slotId);
    // While the SO is logged in on the slot, a new read-only session is refused.
    if (!(flags & CKF_RW_SESSION) && login != vt::state().logins.end() && login->second == CKU_SO)
        return CKR_SESSION_READ_WRITE_SO_EXISTS;
    vt::Session session;
    // Session handles come from one counter shared by all slots.
    session.handle = vt::state().nextSession++;
    session.slot = slotId;
    session.readWrite = (flags & CKF_RW_SESSION) != 0;
    vt::state().sessions[session.handle] = session;
    vt::vCountSessions(1);
    *phSession = session.handle;
    return CKR_OK;
}

CK_RV vt_C_CloseSession(CK_SESSION_HANDLE hSession)
{
    VT_ENTER();
    vt::Session* pSession = vt::pSession(hSession);
    if (pSession == nullptr)
        return CKR_SESSION_HANDLE_INVALID;
    vEndSession(*pSession);
    return CKR_OK;
}

CK_RV vt_C_CloseAllSessions(CK_SLOT_ID slotId)
{
    VT_ENTER();
    if (!vt::bSlotPresent(slotId, nullptr))
        return CKR_SLOT_ID_INVALID;
    std::vector<CK_SESSION_HANDLE> handles;
    for (const auto& entry : vt::state().sessions)
        if (entry.second.slot == slotId)
            handles.push_back(entry.first);
    // Handles are collected first, because vEndSession erases from the map that the first loop
    // walks.
    for (CK_SESSION_HANDLE handle : handles)
        vEndSession(*vt::pSession(handle));
    return CKR_OK;
}

CK_RV vt_C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (pInfo == nullptr)
        return CKR_ARGUMENTS_BAD;
    auto login = vt::state().logins.find(pSession->slot);
    const bool bLoggedIn = login != vt::state().logins.end();
    pInfo->slotID = pSession->slot;
    pInfo->flags = CKF_SERIAL_SESSION | (pSession->readWrite ? CKF_RW_SESSION : 0);
    pInfo->ulDeviceError = 0;
    // An SO login always reports the read-write SO state. Otherwise the state follows the login
    // and the session's read-write flag.
    if (bLoggedIn && login->second == CKU_SO)
        pInfo->state = CKS_RW_SO_FUNCTIONS;
    else if (bLoggedIn)
        pInfo->state = pSession->readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    else
        pInfo->state = pSession->readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
    return CKR_OK;
}

CK_RV vt_C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (userType != CKU_SO && userType != CKU_USER)
        return CKR_USER_TYPE_INVALID;
    if (pPin == nullptr && ulPinLen > 0)
        return CKR_ARGUMENTS_BAD;
    auto login = vt::state().logins.find(pSession->slot);
    // A login already held on the slot is reported before any PIN is checked.
    if (login != vt::state().logins.end())
        return login->second == userType ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    const std::string& sExpected = userType == CKU_SO ? pSessionToken->soPinHash : pSessionToken->userPinHash;
    // An empty hash means that PIN was never set.
    if (sExpected.empty())
        return CKR_USER_PIN_NOT_INITIALIZED;
    if (userType == CKU_SO) {
        // An SO login is refused while any read-only session is open on the same slot.
        for (const auto& entry : vt::state().sessions)
            if (entry.second.slot == pSession->slot && !entry.second.readWrite)
                return CKR_SESSION_READ_ONLY_EXISTS;
    }
    // The PIN is compared as a hash against the stored hash.
    if (vt::sPinHash(pPin, ulPinLen) != sExpected)
        return CKR_PIN_INCORRECT;
    vt::state().logins[pSession->slot] = userType;
    return CKR_OK;
}

CK_RV vt_C_Logout(CK_SESSION_HANDLE hSession)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (vt::state().logins.erase(pSession->slot) == 0)
        return CKR_USER_NOT_LOGGED_IN;
    return CKR_OK;
}

// Changes the PIN of the user logged in, or the user PIN without a login.
CK_RV vt_C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,
                  CK_ULONG ulNewLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if ((pOldPin == nullptr && ulOldLen > 0) || (pNewPin == nullptr && ulNewLen > 0))
        return CKR_ARGUMENTS_BAD;
    if (!pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    auto login = vt::state().logins.find(pSession->slot);
    // Without an SO login, including when nobody is logged in, the user PIN is changed.
    const bool bSo = login != vt::state().logins.end() && login->second == CKU_SO;
    std::string& sHash = bSo ? pSessionToken->soPinHash : pSessionToken->userPinHash;
    if (sHash.empty())
        return CKR_USER_PIN_NOT_INITIALIZED;
    if (vt::sPinHash(pOldPin, ulOldLen) != sHash)
        return CKR_PIN_INCORRECT;
    // The change is opened before the hash is replaced, so that rvCommit covers the new value.
    vt::TokenChange change(*pSessionToken);
    sHash = vt::sPinHash(pNewPin, ulNewLen);
    return change.rvCommit();
}
