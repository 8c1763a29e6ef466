// The function list and C_GetFunctionList. Every entry of the list is
// callable: each goes through a call gate that counts, traces and applies the
// VTOKEN_FAIL rules, then runs the entry point or, for the functions this
// module does not offer, returns CKR_FUNCTION_NOT_SUPPORTED.
#include "vtoken_entry.h"

// The entry points of vt_<name> in this module.
#define VT_IMPLEMENTED(X)                                                                                            \
    X(C_Initialize) X(C_Finalize) X(C_GetInfo) X(C_GetSlotList) X(C_GetSlotInfo) X(C_GetTokenInfo)                 \
    X(C_GetMechanismList) X(C_GetMechanismInfo) X(C_InitToken) X(C_InitPIN) X(C_SetPIN) X(C_OpenSession)            \
    X(C_CloseSession) X(C_CloseAllSessions) X(C_GetSessionInfo) X(C_Login) X(C_Logout) X(C_CreateObject)            \
    X(C_DestroyObject) X(C_GetObjectSize) X(C_GetAttributeValue) X(C_SetAttributeValue) X(C_FindObjectsInit)        \
    X(C_FindObjects) X(C_FindObjectsFinal) X(C_SignInit) X(C_Sign) X(C_SignUpdate) X(C_SignFinal) X(C_VerifyInit)  \
    X(C_Verify) X(C_VerifyUpdate) X(C_VerifyFinal) X(C_GenerateKeyPair) X(C_SeedRandom) X(C_GenerateRandom)

// The rest of the list.
#define VT_NOT_SUPPORTED(X)                                                                                          \
    X(C_GetOperationState) X(C_SetOperationState) X(C_CopyObject) X(C_EncryptInit) X(C_Encrypt)                     \
    X(C_EncryptUpdate) X(C_EncryptFinal) X(C_DecryptInit) X(C_Decrypt) X(C_DecryptUpdate) X(C_DecryptFinal)         \
    X(C_DigestInit) X(C_Digest) X(C_DigestUpdate) X(C_DigestKey) X(C_DigestFinal) X(C_SignRecoverInit)              \
    X(C_SignRecover) X(C_VerifyRecoverInit) X(C_VerifyRecover) X(C_DigestEncryptUpdate) X(C_DecryptDigestUpdate)    \
    X(C_SignEncryptUpdate) X(C_DecryptVerifyUpdate) X(C_GenerateKey) X(C_WrapKey) X(C_UnwrapKey) X(C_DeriveKey)     \
    X(C_WaitForSlotEvent)

// Left from parallel function management: Cryptoki 2.40 has them answer
// CKR_FUNCTION_NOT_PARALLEL.
#define VT_NOT_PARALLEL(X) X(C_GetFunctionStatus) X(C_CancelFunction)

namespace {

// Function names as template arguments.
#define VT_NAME(name) constexpr char s_acName_##name[] = #name;
// Each function name gets its own array, so that its address can serve as a template argument and
// give each gate instantiation its own name for counting and tracing.
VT_IMPLEMENTED(VT_NAME)
VT_NOT_SUPPORTED(VT_NAME)
VT_NOT_PARALLEL(VT_NAME)
VT_NAME(C_GetFunctionList)
#undef VT_NAME

template <typename FunctionPointer>
struct Gate;

// This specialisation matches the pointer type of one function-list slot, so Args are exactly that
// slot's parameters, and call and answer have the signature the slot expects.
template <typename... Args>
struct Gate<CK_RV (*)(Args...)> {
    template <const char* pszName, CK_RV (*pFunction)(Args...)>
    static CK_RV call(Args... args)
    {
        // beginCall may pause here or end the process. An injected failure skips the real entry
        // point, but rvEndCall still runs, so exit-after rules and the trace apply to it as well.
        const vt::Call call = vt::beginCall(pszName);
        if (call.bInjected)
            return vt::rvEndCall(call, call.rvInjected);
        return vt::rvEndCall(call, pFunction(args...));
    }

    // Used for the functions that have no entry point here. They are still counted and traced, so
    // a VTOKEN_FAIL rule can replace even their fixed answer.
    template <const char* pszName, CK_RV rvAnswer>
    static CK_RV answer(Args...)
    {
        const vt::Call call = vt::beginCall(pszName);
        return vt::rvEndCall(call, call.bInjected ? call.rvInjected : rvAnswer);
    }
};

// One static list, refilled on every C_GetFunctionList; each caller gets a pointer to this same
// object.
CK_FUNCTION_LIST s_functionList;

void vFillFunctionList()
{
    // Zeroing first leaves any slot that is not named in the three lists null.
    memset(&s_functionList, 0, sizeof(s_functionList));
    // The version is read from the environment on each fill, so a changed VTOKEN_CRYPTOKI_VERSION
    // shows up at the next C_GetFunctionList.
    s_functionList.version = vt::cryptokiVersion();
#define VT_FILL(name) s_functionList.name = &Gate<CK_##name>::call<s_acName_##name, vt_##name>;
#define VT_FILL_NOT_SUPPORTED(name)                                                                                  \
    s_functionList.name = &Gate<CK_##name>::answer<s_acName_##name, CKR_FUNCTION_NOT_SUPPORTED>;
#define VT_FILL_NOT_PARALLEL(name)                                                                                   \
    s_functionList.name = &Gate<CK_##name>::answer<s_acName_##name, CKR_FUNCTION_NOT_PARALLEL>;
    VT_IMPLEMENTED(VT_FILL)
    VT_NOT_SUPPORTED(VT_FILL_NOT_SUPPORTED)
    VT_NOT_PARALLEL(VT_FILL_NOT_PARALLEL)
#undef VT_FILL
#undef VT_FILL_NOT_SUPPORTED
#undef VT_FILL_NOT_PARALLEL
    s_functionList.C_GetFunctionList = C_GetFunctionList;
}

CK_RV rvGetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    // A null out-pointer is rejected before the lock is taken or the list is touched.
    if (ppFunctionList == nullptr)
        return CKR_ARGUMENTS_BAD;
    // Concurrent calls refill the same static list; the library lock keeps them from writing it at
    // the same time.
    std::lock_guard<std::mutex> lock(vt::state().mutex);
    vFillFunctionList();
    *ppFunctionList = &s_functionList;
    return CKR_OK;
}

} // namespace

// The exported symbol goes through the gate too, so it is counted and can be failed like any other
// entry. It works before C_Initialize because rvGetFunctionList does not check the initialised
// flag.
VT_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    return Gate<CK_C_GetFunctionList>::call<s_acName_C_GetFunctionList, rvGetFunctionList>(ppFunctionList);
}
