#pragma once
// Scope guards around a PKCS#11 session and an initialised library, used by
// the module layer's operations.
#include <optional>

#include "krym.h"

struct SessionGuard {
    CK_SESSION_HANDLE hSession = 0;
    bool bClosed = true;

    SessionGuard() = default;
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;
    ~SessionGuard() { vClose(); }

    // Closes the session when one is open.
    void vClose()
    {
        if (!bClosed && g_pFunctionList != nullptr)
            g_pFunctionList->C_CloseSession(hSession);
        bClosed = true;
    }
};

struct FinalizeGuard {
    FinalizeGuard() = default;
    FinalizeGuard(const FinalizeGuard&) = delete;
    FinalizeGuard& operator=(const FinalizeGuard&) = delete;
    ~FinalizeGuard()
    {
        if (g_pFunctionList != nullptr)
            g_pFunctionList->C_Finalize(nullptr);
    }
};

// What one operation on the module holds while it runs: the initialised
// library and a session. Leaving the scope closes the session, then
// finalises the library if it was initialised.
struct OperationGuard {
    std::optional<FinalizeGuard> finalize; // engaged once C_Initialize succeeded
    SessionGuard session;                  // declared last: closed first
};
