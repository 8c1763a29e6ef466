/* The entry points that do not talk to an authenticator. */
#include <stddef.h>

#include "platform_export.h"
#include "webauthn_platform_api.h"

WEBAUTHN_EXPORT DWORD WINAPI WebAuthNGetApiVersionNumber(void)
{
    return WEBAUTHN_API_VERSION;
}

/* Only roaming keys are served: there is no authenticator built into the machine. */
WEBAUTHN_EXPORT HRESULT WINAPI WebAuthNIsUserVerifyingPlatformAuthenticatorAvailable(BOOL *available)
{
    if (available == NULL)
        return E_INVALIDARG;
    *available = FALSE;
    return S_OK;
}

/* Credentials are registered with the key's own tools, never through this library. */
WEBAUTHN_EXPORT HRESULT WINAPI WebAuthNAuthenticatorMakeCredential(
    HWND window, PCWEBAUTHN_RP_ENTITY_INFORMATION rp, PCWEBAUTHN_USER_ENTITY_INFORMATION user,
    PCWEBAUTHN_COSE_CREDENTIAL_PARAMETERS parameters, PCWEBAUTHN_CLIENT_DATA client_data,
    PCWEBAUTHN_AUTHENTICATOR_MAKE_CREDENTIAL_OPTIONS options,
    PWEBAUTHN_CREDENTIAL_ATTESTATION *attestation)
{
    (void)window, (void)rp, (void)user, (void)parameters, (void)client_data, (void)options;
    if (attestation != NULL)
        *attestation = NULL;
    return E_NOTIMPL;
}

/* MakeCredential never hands out an attestation, so there is none to free. */
WEBAUTHN_EXPORT void WINAPI WebAuthNFreeCredentialAttestation(PWEBAUTHN_CREDENTIAL_ATTESTATION attestation)
{
    (void)attestation;
}

WEBAUTHN_EXPORT PCWSTR WINAPI WebAuthNGetErrorName(HRESULT hr)
{
    static const struct {
        HRESULT hr;
        PCWSTR name;
    } names[] = {
        {S_OK, L"Success"},
        {E_NOTIMPL, L"NotSupportedError"},
        {E_INVALIDARG, L"InvalidArgument"},
        {E_OUTOFMEMORY, L"OutOfMemory"},
        {NTE_NOT_FOUND, L"NotFoundError"},
        {NTE_DEVICE_NOT_FOUND, L"NoDeviceError"},
        {NTE_USER_CANCELLED, L"NotAllowedError"},
        {E_WEBAUTHN_TIMEOUT, L"TimeoutError"},
        {E_WEBAUTHN_UV_UNAVAILABLE, L"UserVerificationUnavailable"},
        {E_WEBAUTHN_PIN_INVALID, L"PinInvalid"},
        {E_WEBAUTHN_PIN_AUTH_BLOCKED, L"PinAuthBlocked"},
        {E_WEBAUTHN_PIN_BLOCKED, L"PinBlocked"},
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        if (names[i].hr == hr)
            return names[i].name;
    return L"UnknownError";
}
