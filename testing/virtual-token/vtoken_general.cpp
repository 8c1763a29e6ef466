// Library, slot and token entry points.
#include "vtoken_entry.h"

namespace vt {

// A function-local static, built on first use and shared by every entry point.
State& state()
{
    static State s_state;
    return s_state;
}

// Returns null for an unknown handle; otherwise it returns a pointer to the map's own element,
// which callers use while they hold the library lock.
Session* pSession(CK_SESSION_HANDLE handle)
{
    auto it = state().sessions.find(handle);
    return it == state().sessions.end() ? nullptr : &it->second;
}

// Resolves the session's slot to the serial of the module present now. It returns null when the
// slot has gone, and VT_SESSION turns that into CKR_DEVICE_REMOVED.
Token* pSessionToken(const Session& session)
{
    std::string serial;
    if (!bSlotPresent(session.slot, &serial))
        return nullptr;
    return &token(serial);
}

// Only a CKU_USER login counts; a slot with an SO login gives false.
bool bUserLoggedIn(CK_SLOT_ID slot)
{
    auto it = state().logins.find(slot);
    return it != state().logins.end() && it->second == CKU_USER;
}

} // namespace vt

namespace {

// For example, with three sessions on a slot of which one is read-write, (slot, false) gives 3 and
// (slot, true) gives 2.
unsigned long ulSessionsOnSlot(CK_SLOT_ID slot, bool bReadOnlyOnly)
{
    unsigned long ulCount = 0;
    for (const auto& entry : vt::state().sessions)
        if (entry.second.slot == slot && (!bReadOnlyOnly || !entry.second.readWrite))
            ++ulCount;
    return ulCount;
}

} // namespace

// VT_ENTER is not used here because this call must run while the library is not initialised, so it
// takes the lock itself.
CK_RV vt_C_Initialize(CK_VOID_PTR pInitArgs)
{
    std::lock_guard<std::mutex> lock(vt::state().mutex);
    if (vt::state().initialized)
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    // Only pReserved is checked; the other fields of the arguments are not read.
    if (pInitArgs != nullptr) {
        CK_C_INITIALIZE_ARGS* pArgs = static_cast<CK_C_INITIALIZE_ARGS*>(pInitArgs);
        if (pArgs->pReserved != nullptr)
            return CKR_ARGUMENTS_BAD;
    }
    // Without VTOKEN_DIR the call fails and the library stays uninitialised.
    if (vt::sStateDir().empty())
        return CKR_GENERAL_ERROR;
    // Another process may have changed the modules since the last run.
    vt::state().tokens.clear();
    // The initialize counter goes up only on success, and is matched by the -1 in C_Finalize.
    vt::state().initialized = true;
    vt::vCountInitialize(1);
    return CKR_OK;
}

CK_RV vt_C_Finalize(CK_VOID_PTR pReserved)
{
    VT_ENTER();
    if (pReserved != nullptr)
        return CKR_ARGUMENTS_BAD;
    vt::State& s = vt::state();
    // Sessions still open are recorded as left at finalize, and the open-session counter drops by
    // the same number, because the clear below ends them without C_CloseSession.
    if (!s.sessions.empty()) {
        vt::vCountLeftAtFinalize(s.sessions.size());
        vt::vCountSessions(-static_cast<long>(s.sessions.size()));
    }
    s.sessions.clear();
    s.logins.clear();
    // Session objects are erased and token objects are kept. erase returns the next element, so
    // the iterator is advanced by hand only for an object that is kept.
    for (auto& entry : s.tokens)
        for (auto it = entry.second.objects.begin(); it != entry.second.objects.end();)
            it = it->bIsTokenObject() ? it + 1 : entry.second.objects.erase(it);
    s.initialized = false;
    vt::vCountInitialize(-1);
    return CKR_OK;
}

CK_RV vt_C_GetInfo(CK_INFO_PTR pInfo)
{
    VT_ENTER();
    if (pInfo == nullptr)
        return CKR_ARGUMENTS_BAD;
    memset(pInfo, 0, sizeof(*pInfo));
    pInfo->cryptokiVersion = vt::cryptokiVersion();
    vtPad(pInfo->manufacturerID, sizeof(pInfo->manufacturerID), vt::sManufacturer());
    vtPad(pInfo->libraryDescription, sizeof(pInfo->libraryDescription), "Virtual token");
    pInfo->libraryVersion = vt::libraryVersion();
    return CKR_OK;
}

// tokenPresent is ignored, because every slot that is listed has its module present.
CK_RV vt_C_GetSlotList(CK_BBOOL /*tokenPresent*/, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount)
{
    VT_ENTER();
    if (pulCount == nullptr)
        return CKR_ARGUMENTS_BAD;
    // A slot exists only while its module is plugged in, as with USB modules.
    std::vector<vt::Slot> slots = vt::presentSlots();
    // Two-call pattern: a null list asks only for the count. A buffer that is too small gets the
    // needed count and CKR_BUFFER_TOO_SMALL; with two slots and *pulCount 1, *pulCount becomes 2.
    if (pSlotList == nullptr) {
        *pulCount = slots.size();
        return CKR_OK;
    }
    if (*pulCount < slots.size()) {
        *pulCount = slots.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < slots.size(); ++i)
        pSlotList[i] = slots[i].id;
    *pulCount = slots.size();
    return CKR_OK;
}

CK_RV vt_C_GetSlotInfo(CK_SLOT_ID slotId, CK_SLOT_INFO_PTR pInfo)
{
    VT_ENTER();
    if (pInfo == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (!vt::bSlotPresent(slotId, nullptr))
        return CKR_SLOT_ID_INVALID;
    memset(pInfo, 0, sizeof(*pInfo));
    vtPad(pInfo->slotDescription, sizeof(pInfo->slotDescription), "Virtual token slot");
    vtPad(pInfo->manufacturerID, sizeof(pInfo->manufacturerID), vt::sManufacturer());
    pInfo->flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
    pInfo->hardwareVersion = vt::libraryVersion();
    pInfo->firmwareVersion = vt::libraryVersion();
    return CKR_OK;
}

CK_RV vt_C_GetTokenInfo(CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR pInfo)
{
    VT_ENTER();
    if (pInfo == nullptr)
        return CKR_ARGUMENTS_BAD;
    std::string serial;
    if (!vt::bSlotPresent(slotId, &serial))
        return CKR_SLOT_ID_INVALID;
    const vt::Token& t = vt::token(serial);
    memset(pInfo, 0, sizeof(*pInfo));
    vtPad(pInfo->label, sizeof(pInfo->label), t.label);
    vtPad(pInfo->manufacturerID, sizeof(pInfo->manufacturerID), vt::sManufacturer());
    vtPad(pInfo->model, sizeof(pInfo->model), "Virtual token");
    vtPad(pInfo->serialNumber, sizeof(pInfo->serialNumber), serial);
    // CKF_TOKEN_INITIALIZED follows the token's flag, and CKF_USER_PIN_INITIALIZED is set once a
    // user PIN hash exists.
    pInfo->flags = CKF_RNG | CKF_LOGIN_REQUIRED | (t.initialized ? CKF_TOKEN_INITIALIZED : 0)
                   | (t.userPinHash.empty() ? 0 : CKF_USER_PIN_INITIALIZED);
    pInfo->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    pInfo->ulSessionCount = ulSessionsOnSlot(slotId, false);
    pInfo->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    // The read-write count is derived as all sessions minus the read-only ones; in the example
    // above, 3 - 2 = 1.
    pInfo->ulRwSessionCount = pInfo->ulSessionCount - ulSessionsOnSlot(slotId, true);
    pInfo->ulMaxPinLen = 64;
    pInfo->ulMinPinLen = 4;
    pInfo->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    pInfo->hardwareVersion = vt::libraryVersion();
    pInfo->firmwareVersion = vt::libraryVersion();
    return CKR_OK;
}

CK_RV vt_C_InitToken(CK_SLOT_ID slotId, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel)
{
    VT_ENTER();
    if (pPin == nullptr || pLabel == nullptr)
        return CKR_ARGUMENTS_BAD;
    std::string serial;
    if (!vt::bSlotPresent(slotId, &serial))
        return CKR_SLOT_ID_INVALID;
    // The token cannot be initialised while any session is open on its slot.
    if (ulSessionsOnSlot(slotId, false) > 0)
        return CKR_SESSION_EXISTS;
    vt::Token& t = vt::token(serial);
    const std::string sHash = vt::sPinHash(pPin, ulPinLen);
    // On the first initialisation any PIN becomes the SO PIN; after that, the PIN must hash to the
    // stored SO hash.
    if (t.initialized && sHash != t.soPinHash)
        return CKR_PIN_INCORRECT;
    // The edits below fall between the construction of change and rvCommit, whose result is the
    // call's result.
    vt::TokenChange change(t);
    t.initialized = true;
    t.soPinHash = sHash;
    t.userPinHash.clear();
    // Exactly 32 bytes are taken, the fixed width of the Cryptoki label field.
    t.label.assign(reinterpret_cast<const char*>(pLabel), 32);
    // Every object goes, token objects included, and the user PIN is cleared above.
    t.objects.clear();
    return change.rvCommit();
}

CK_RV vt_C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    // Order of checks: an SO login on this slot first, then a read-write session, then the PIN
    // pointer.
    auto login = vt::state().logins.find(pSession->slot);
    if (login == vt::state().logins.end() || login->second != CKU_SO)
        return CKR_USER_NOT_LOGGED_IN;
    if (!pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    if (pPin == nullptr)
        return CKR_ARGUMENTS_BAD;
    vt::TokenChange change(*pSessionToken);
    pSessionToken->userPinHash = vt::sPinHash(pPin, ulPinLen);
    return change.rvCommit();
}
