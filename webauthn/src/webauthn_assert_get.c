/*
 * Runs one assertion through the platform WebAuthn entry points bound in webauthn_api.
 * webauthn_assert_get checks the request and the caller's output buffers, and refuses to run
 * unless the binding is loaded. It then converts the relying party ID to wide characters and
 * builds an allow table from the credential list. call_platform fills the platform's client data
 * and options, calls get-assertion, maps the HRESULT and copies the results into the caller's
 * buffers. Every temporary, including the platform's own assertion, is released before returning.
 */
#include "webauthn_assert.h"

#include <stdlib.h>
#include <string.h>

#include "webauthn_os.h"
#include "webauthn_table.h"

enum {
    CLIENT_DATA_VERSION = 1,
    CREDENTIAL_VERSION = 1,
    GET_ASSERTION_OPTIONS_VERSION = 4
};

static int buffer_is_valid(const webauthn_buffer *buffer)
{
    return buffer != NULL && buffer->data != NULL;
}

static int check_arguments(const webauthn_assert *request, const webauthn_buffer *authenticator_data,
                           const webauthn_buffer *signature, const webauthn_buffer *credential_id)
{
    /* client_data and rp_id must be set, and each output buffer needs non-NULL data. Its len is
       the capacity checked later in deliver. */
    if (request == NULL || request->credentials == NULL || request->client_data == NULL ||
        request->rp_id == NULL || !buffer_is_valid(authenticator_data) ||
        !buffer_is_valid(signature) || !buffer_is_valid(credential_id))
        return WEBAUTHN_INVALID_ARGUMENT;
    if (request->version != WEBAUTHN_ASSERT_VERSION)
        return WEBAUTHN_BAD_VERSION;
    return WEBAUTHN_OK;
}

/* The relying party ID as the platform wants it, in the C library's locale. */
static wchar_t *widen(const char *text)
{
    /* The first call only measures. For "example.com" it gives 11, so 12 wide characters are
       allocated to hold the terminator. Text that cannot be converted in the current locale, or a
       failed allocation, yields NULL. */
    const size_t length = mbstowcs(NULL, text, 0);
    if (length == (size_t)-1)
        return NULL;
    wchar_t *wide = calloc(length + 1, sizeof *wide);
    if (wide != NULL)
        mbstowcs(wide, text, length + 1);
    return wide;
}

static size_t list_length(const webauthn_credential *head)
{
    size_t count = 0;
    /* Counts with the same test as the filling loop below, so cCredentials never exceeds the
       allocated count. */
    for (const webauthn_credential *node = head; node != NULL; node = node->next)
        count += node->len != 0;
    return count;
}

/* One entry per listed ID, in list order; the empty head gives none. */
static int build_credential_table(const webauthn_credential *head, WEBAUTHN_CREDENTIALS *table)
{
    const size_t count = list_length(head);
    /* An empty list is success with the zeroed table, which passes an empty allow list to the
       platform. Only an allocation failure returns 0. */
    if (count == 0)
        return 1;
    table->pCredentials = calloc(count, sizeof *table->pCredentials);
    if (table->pCredentials == NULL)
        return 0;
    for (const webauthn_credential *node = head; node != NULL; node = node->next) {
        if (node->len == 0)
            continue;
        WEBAUTHN_CREDENTIAL *entry = &table->pCredentials[table->cCredentials++];
        entry->dwVersion = CREDENTIAL_VERSION;
        entry->cbId = node->len;
        /* The entry points at the list's own bytes, not a copy, so the list must stay untouched
           until the platform call returns. */
        entry->pbId = node->data;
        entry->pwszCredentialType = WEBAUTHN_CREDENTIAL_TYPE_PUBLIC_KEY;
    }
    return 1;
}

static DWORD platform_user_verification(UserVerification wish)
{
    switch (wish) {
    case UV_REQUIRED:
        return WEBAUTHN_USER_VERIFICATION_REQUIREMENT_REQUIRED;
    case UV_DISCOURAGED:
        return WEBAUTHN_USER_VERIFICATION_REQUIREMENT_DISCOURAGED;
    default:
        /* UV_DEFAULT and any unlisted value let the platform decide. */
        return WEBAUTHN_USER_VERIFICATION_REQUIREMENT_ANY;
    }
}

/* A key without any of the allowed credentials answers "not found". */
static int result_of(HRESULT hr)
{
    if (hr == S_OK)
        return WEBAUTHN_OK;
    if (hr == NTE_NOT_FOUND)
        return WEBAUTHN_CREDENTIAL_NOT_FOUND;
    /* Every other HRESULT collapses into one error code. */
    return WEBAUTHN_PLATFORM_FAILURE;
}

static int fits(DWORD length, const webauthn_buffer *buffer)
{
    return length < buffer->len;
}

static void copy_out(webauthn_buffer *buffer, const BYTE *data, DWORD length)
{
    /* A zero length skips memcpy, so the platform pointer is not read and the buffer reports len
       0. */
    if (length > 0)
        memcpy(buffer->data, data, length);
    buffer->len = length;
}

static int deliver(const WEBAUTHN_ASSERTION *assertion, webauthn_buffer *authenticator_data,
                   webauthn_buffer *signature, webauthn_buffer *credential_id)
{
    /* All three size checks come before any copy, so on WEBAUTHN_BUFFER_TOO_SMALL none of the
       caller's buffers is changed. */
    if (!fits(assertion->cbAuthenticatorData, authenticator_data) ||
        !fits(assertion->cbSignature, signature) ||
        !fits(assertion->Credential.cbId, credential_id))
        return WEBAUTHN_BUFFER_TOO_SMALL;
    copy_out(signature, assertion->pbSignature, assertion->cbSignature);
    copy_out(authenticator_data, assertion->pbAuthenticatorData, assertion->cbAuthenticatorData);
    copy_out(credential_id, assertion->Credential.pbId, assertion->Credential.cbId);
    return WEBAUTHN_OK;
}

static int call_platform(const webauthn_assert *request, LPCWSTR rp_id,
                         const WEBAUTHN_CREDENTIALS *table, webauthn_buffer *authenticator_data,
                         webauthn_buffer *signature, webauthn_buffer *credential_id)
{
    WEBAUTHN_CLIENT_DATA client_data;
    memset(&client_data, 0, sizeof client_data);
    client_data.dwVersion = CLIENT_DATA_VERSION;
    /* The JSON is passed without its terminating NUL, so request->client_data must be
       NUL-terminated text. */
    client_data.cbClientDataJSON = (DWORD)strlen(request->client_data);
    client_data.pbClientDataJSON = (PBYTE)request->client_data;
    client_data.pwszHashAlgId = WEBAUTHN_HASH_ALGORITHM_SHA_256;

    BOOL u2f_app_id_used = FALSE;
    WEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options;
    memset(&options, 0, sizeof options);
    options.dwVersion = GET_ASSERTION_OPTIONS_VERSION;
    options.dwTimeoutMilliseconds = request->timeout_ms;
    options.CredentialList = *table;
    options.dwAuthenticatorAttachment = WEBAUTHN_AUTHENTICATOR_ATTACHMENT_ANY;
    options.dwUserVerificationRequirement = platform_user_verification(request->user_verification);
    options.dwFlags = 0;
    options.pwszU2fAppId = NULL;
    options.pbU2fAppId = &u2f_app_id_used;
    options.pCancellationId = NULL;
    options.pAllowCredentialList = NULL;

    PWEBAUTHN_ASSERTION assertion = NULL;
    const HRESULT hr = webauthn_api.authenticator_get_assertion(
        webauthn_os_parent_window(), rp_id, &client_data, &options, &assertion);
    int result = result_of(hr);
    /* S_OK with no assertion is treated as a failure rather than dereferenced. */
    if (result == WEBAUTHN_OK)
        result = assertion != NULL
                     ? deliver(assertion, authenticator_data, signature, credential_id)
                     : WEBAUTHN_PLATFORM_FAILURE;
    /* The platform owns the assertion and is asked to free it on every path, so the caller keeps
       only the copies made by deliver. */
    if (assertion != NULL)
        webauthn_api.free_assertion(assertion);
    return result;
}

int webauthn_assert_get(webauthn_assert *request, webauthn_buffer *authenticator_data,
                        webauthn_buffer *signature, webauthn_buffer *credential_id)
{
    int result = check_arguments(request, authenticator_data, signature, credential_id);
    if (result != WEBAUTHN_OK)
        return result;
    if (!webauthn_loaded)
        return WEBAUTHN_PLATFORM_FAILURE;

    wchar_t *rp_id = widen(request->rp_id);
    WEBAUTHN_CREDENTIALS table;
    memset(&table, 0, sizeof table);
    /* A failed conversion and a failed table allocation both report WEBAUTHN_PLATFORM_FAILURE. */
    if (rp_id == NULL || !build_credential_table(request->credentials, &table))
        result = WEBAUTHN_PLATFORM_FAILURE;
    else
        result = call_platform(request, rp_id, &table, authenticator_data, signature,
                               credential_id);
    /* free(NULL) does nothing, so this cleanup runs whichever step failed. */
    free(table.pCredentials);
    free(rp_id);
    return result;
}
