/*
 * Builds WEBAUTHN_ASSERTION objects from four byte ranges and releases them again.
 * platform_assertion_new allocates a zeroed assertion and copies each range into its own heap
 * buffer through copy_bytes. If any copy fails, the partly built object goes straight to
 * WebAuthNFreeAssertion. All four buffers belong to the assertion, so the caller releases
 * everything with that one call.
 */
#include "platform_assertion.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform_export.h"

/* An empty range succeeds with length 0 and data NULL. A length too large for a DWORD, or a failed
   malloc, returns 0 with data still NULL. */
static int copy_bytes(struct platform_bytes from, DWORD *length, PBYTE *data)
{
    *length = 0;
    *data = NULL;
    if (from.len == 0)
        return 1;
    if (from.len > UINT32_MAX || (*data = malloc(from.len)) == NULL)
        return 0;
    memcpy(*data, from.data, from.len);
    *length = (DWORD)from.len;
    return 1;
}

HRESULT platform_assertion_new(struct platform_bytes authenticator_data,
                               struct platform_bytes signature,
                               struct platform_bytes credential_id,
                               struct platform_bytes user_id, PWEBAUTHN_ASSERTION *assertion)
{
    /* calloc zeroes every pointer, so after a copy fails, the fields the || chain never reached
       are NULL and free skips them. */
    PWEBAUTHN_ASSERTION made = calloc(1, sizeof *made);
    if (made == NULL)
        return E_OUTOFMEMORY;
    made->dwVersion = 1;
    made->Credential.dwVersion = 1;
    made->Credential.pwszCredentialType = WEBAUTHN_CREDENTIAL_TYPE_PUBLIC_KEY;
    if (!copy_bytes(authenticator_data, &made->cbAuthenticatorData, &made->pbAuthenticatorData) ||
        !copy_bytes(signature, &made->cbSignature, &made->pbSignature) ||
        !copy_bytes(credential_id, &made->Credential.cbId, &made->Credential.pbId) ||
        !copy_bytes(user_id, &made->cbUserId, &made->pbUserId)) {
        WebAuthNFreeAssertion(made);
        return E_OUTOFMEMORY;
    }
    *assertion = made;
    return S_OK;
}

WEBAUTHN_EXPORT void WINAPI WebAuthNFreeAssertion(PWEBAUTHN_ASSERTION assertion)
{
    if (assertion == NULL)
        return;
    free(assertion->pbAuthenticatorData);
    free(assertion->pbSignature);
    free(assertion->Credential.pbId);
    free(assertion->pbUserId);
    free(assertion);
}
