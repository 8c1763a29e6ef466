/*
 * Calls the platform library's get-assertion entry point directly, rebuilding the call from an
 * AssertionRequest, and formats HRESULTs as text. platformResult finds the library only if
 * webauthn_load has already mapped it. It builds the allowed-credential list, client data and
 * options from the request, returns the raw HRESULT after freeing any assertion, and drops the
 * extra library reference it took.
 */
#include "platform_call.h"

#include <dlfcn.h>

#include <cstdio>
#include <vector>

HRESULT platformResult(const AssertionRequest &r)
{
    // RTLD_NOLOAD maps nothing new: it returns a handle, adding a reference, only when the library
    // is already loaded. The dlclose below therefore leaves the binding's own reference in place.
    void *library = dlopen("libwebauthn.so", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        ADD_FAILURE() << "libwebauthn.so is not loaded";
        return E_FAIL;
    }
    auto get_assertion = reinterpret_cast<decltype(&WebAuthNAuthenticatorGetAssertion)>(
        dlsym(library, "WebAuthNAuthenticatorGetAssertion"));
    auto free_assertion =
        reinterpret_cast<decltype(&WebAuthNFreeAssertion)>(dlsym(library, "WebAuthNFreeAssertion"));

    std::vector<WEBAUTHN_CREDENTIAL> allowed;
    // Walks the request's linked credential list; zero-length ids are left out of the allowed
    // list.
    for (const webauthn_credential *node = r.request.credentials; node; node = node->next)
        if (node->len > 0)
            allowed.push_back({1, node->len, node->data, WEBAUTHN_CREDENTIAL_TYPE_PUBLIC_KEY});
    WEBAUTHN_CLIENT_DATA client_data{1, static_cast<DWORD>(r.client_data.size()),
                                     reinterpret_cast<PBYTE>(const_cast<char *>(r.client_data.data())),
                                     WEBAUTHN_HASH_ALGORITHM_SHA_256};
    WEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options{};
    options.dwVersion = 4;
    options.dwTimeoutMilliseconds = r.request.timeout_ms;
    options.CredentialList = {static_cast<DWORD>(allowed.size()), allowed.data()};
    // Any user_verification other than required or discouraged maps to the ANY requirement.
    options.dwUserVerificationRequirement =
        r.request.user_verification == UV_REQUIRED      ? WEBAUTHN_USER_VERIFICATION_REQUIREMENT_REQUIRED
        : r.request.user_verification == UV_DISCOURAGED ? WEBAUTHN_USER_VERIFICATION_REQUIREMENT_DISCOURAGED
                                                        : WEBAUTHN_USER_VERIFICATION_REQUIREMENT_ANY;
    // Widens each byte of rp_id to one wide character, which is enough for an ASCII id such as
    // localhost.
    const std::wstring rp_id(r.rp_id.begin(), r.rp_id.end());
    PWEBAUTHN_ASSERTION assertion = nullptr;
    const HRESULT hr = get_assertion(nullptr, rp_id.c_str(), &client_data, &options, &assertion);
    free_assertion(assertion);
    dlclose(library);
    return hr;
}

std::string hresultText(HRESULT hr)
{
    char text[16];
    // "0x" plus eight hex digits and the terminator fit in the 16-byte buffer.
    snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
    return text;
}
