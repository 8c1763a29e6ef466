/* A platform library the binding must refuse: it reports version 0, or (with
   REFUSED_WITHOUT_FREE_ASSERTION) lacks one of the seven entry points. */
#include <stdlib.h>

#include "platform_export.h"
#include "webauthn_platform_api.h"

/* This is the only entry point that returns. The binding has to turn the library down from this
   version number, or from the missing free function, before it calls anything else. */
WEBAUTHN_EXPORT DWORD WINAPI WebAuthNGetApiVersionNumber(void)
{
    return REFUSED_API_VERSION;
}

WEBAUTHN_EXPORT HRESULT WINAPI
WebAuthNIsUserVerifyingPlatformAuthenticatorAvailable(BOOL *available)
{
    (void)available;
    /* Every other entry point aborts, so a binding that calls past its checks ends the test
       process at once. */
    abort();
}

WEBAUTHN_EXPORT HRESULT WINAPI WebAuthNAuthenticatorMakeCredential(
    HWND window, PCWEBAUTHN_RP_ENTITY_INFORMATION rp, PCWEBAUTHN_USER_ENTITY_INFORMATION user,
    PCWEBAUTHN_COSE_CREDENTIAL_PARAMETERS parameters, PCWEBAUTHN_CLIENT_DATA client_data,
    PCWEBAUTHN_AUTHENTICATOR_MAKE_CREDENTIAL_OPTIONS options,
    PWEBAUTHN_CREDENTIAL_ATTESTATION *attestation)
{
    (void)window, (void)rp, (void)user, (void)parameters, (void)client_data, (void)options;
    (void)attestation;
    abort();
}

WEBAUTHN_EXPORT HRESULT WINAPI WebAuthNAuthenticatorGetAssertion(
    HWND window, LPCWSTR rp_id, PCWEBAUTHN_CLIENT_DATA client_data,
    PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options, PWEBAUTHN_ASSERTION *assertion)
{
    (void)window, (void)rp_id, (void)client_data, (void)options, (void)assertion;
    abort();
}

WEBAUTHN_EXPORT void WINAPI
WebAuthNFreeCredentialAttestation(PWEBAUTHN_CREDENTIAL_ATTESTATION attestation)
{
    (void)attestation;
    abort();
}

#ifndef REFUSED_WITHOUT_FREE_ASSERTION
/* When REFUSED_WITHOUT_FREE_ASSERTION is defined, this export is absent and the library offers six
   of the seven entry points. */
WEBAUTHN_EXPORT void WINAPI WebAuthNFreeAssertion(PWEBAUTHN_ASSERTION assertion)
{
    (void)assertion;
    abort();
}
#endif

WEBAUTHN_EXPORT PCWSTR WINAPI WebAuthNGetErrorName(HRESULT hr)
{
    (void)hr;
    abort();
}
