/*
 * Checks the arguments of a get-assertion call and turns them into a platform_request: the RP ID
 * as a multibyte string, the SHA-256 of the client data JSON, the allow list, the
 * user-verification requirement and the timeout. platform_get_assertion reads the request, hands
 * it to the answer callback and frees it again. Only rp_id is owned; allowed points into the
 * caller's options, so it is valid only while they are.
 */
#include "platform_request.h"

#include <mbedtls/sha256.h>
#include <stdlib.h>
#include <string.h>

/* The first call only measures the length, and the conversion follows the current C locale; a
   character it cannot convert gives NULL, which the caller reports as E_INVALIDARG. */
static char *narrow(LPCWSTR text)
{
    const size_t length = wcstombs(NULL, text, 0);
    if (length == (size_t)-1)
        return NULL;
    char *narrowed = malloc(length + 1);
    if (narrowed != NULL)
        wcstombs(narrowed, text, length + 1);
    return narrowed;
}

static int client_data_is_valid(PCWEBAUTHN_CLIENT_DATA client_data)
{
    /* Only SHA-256 is accepted as the hash algorithm, and NULL JSON is allowed only with zero
       length. */
    return client_data != NULL && client_data->dwVersion >= 1 &&
           (client_data->pbClientDataJSON != NULL || client_data->cbClientDataJSON == 0) &&
           client_data->pwszHashAlgId != NULL &&
           wcscmp(client_data->pwszHashAlgId, WEBAUTHN_HASH_ALGORITHM_SHA_256) == 0;
}

static int options_are_valid(PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options)
{
    if (options == NULL)
        return 1;
    /* The version must lie between 1 and WEBAUTHN_API_VERSION. */
    if (options->dwVersion < 1 || options->dwVersion > WEBAUTHN_API_VERSION)
        return 0;
    const WEBAUTHN_CREDENTIALS *list = &options->CredentialList;
    if (list->cCredentials > 0 && list->pCredentials == NULL)
        return 0;
    /* An entry with a nonzero cbId must have bytes; zero-length entries pass here and are later
       skipped by platform_request_is_public_key. */
    for (DWORD i = 0; i < list->cCredentials; i++)
        if (list->pCredentials[i].cbId > 0 && list->pCredentials[i].pbId == NULL)
            return 0;
    return 1;
}

int platform_request_is_public_key(const WEBAUTHN_CREDENTIAL *credential)
{
    return credential->cbId > 0 && credential->pwszCredentialType != NULL &&
           wcscmp(credential->pwszCredentialType, WEBAUTHN_CREDENTIAL_TYPE_PUBLIC_KEY) == 0;
}

HRESULT platform_request_read(LPCWSTR rp_id, PCWEBAUTHN_CLIENT_DATA client_data,
                              PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options,
                              struct platform_request *request)
{
    /* Zeroing first leaves rp_id NULL, so platform_request_free is harmless on every error path. */
    memset(request, 0, sizeof *request);
    if (rp_id == NULL || rp_id[0] == L'\0' || !client_data_is_valid(client_data) ||
        !options_are_valid(options))
        return E_INVALIDARG;

    request->rp_id = narrow(rp_id);
    if (request->rp_id == NULL)
        return E_INVALIDARG;
    /* The final 0 selects SHA-256 rather than SHA-224; empty JSON hashes zero bytes. */
    if (mbedtls_sha256_ret(client_data->pbClientDataJSON, client_data->cbClientDataJSON,
                           request->client_data_hash, 0) != 0) {
        platform_request_free(request);
        return E_FAIL;
    }
    request->timeout_ms = PLATFORM_DEFAULT_TIMEOUT_MS;
    request->user_verification = WEBAUTHN_USER_VERIFICATION_REQUIREMENT_ANY;
    if (options != NULL) {
        request->allowed = options->CredentialList.pCredentials;
        request->allowed_count = options->CredentialList.cCredentials;
        request->user_verification = options->dwUserVerificationRequirement;
        /* A timeout of 0 keeps the 60000 ms default. */
        if (options->dwTimeoutMilliseconds != 0)
            request->timeout_ms = options->dwTimeoutMilliseconds;
        if (options->pbU2fAppId != NULL)
            *options->pbU2fAppId = FALSE;
    }
    return S_OK;
}

void platform_request_free(struct platform_request *request)
{
    free(request->rp_id);
    request->rp_id = NULL;
}

HRESULT platform_get_assertion(LPCWSTR rp_id, PCWEBAUTHN_CLIENT_DATA client_data,
                               PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options,
                               PWEBAUTHN_ASSERTION *assertion, platform_answer_fn answer)
{
    if (assertion == NULL)
        return E_INVALIDARG;
    *assertion = NULL;

    struct platform_request request;
    HRESULT hr = platform_request_read(rp_id, client_data, options, &request);
    if (hr != S_OK)
        return hr;
    hr = answer(&request, assertion);
    platform_request_free(&request);
    return hr;
}
