/* Assertions from the software key: real authenticator data and ECDSA signatures. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform_assertion.h"
#include "platform_export.h"
#include "platform_request.h"
#include "soft_authdata.h"
#include "soft_environment.h"
#include "soft_key.h"
#include "soft_store.h"

/* When a signal interrupts the sleep, nanosleep writes the time still left into delay, so the loop
   sleeps only the remainder. */
static void sleep_ms(DWORD ms)
{
    struct timespec delay = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0)
        ;
}

/* A failure asked for through the environment, or S_OK for none. */
static HRESULT injected_failure(const struct platform_request *request)
{
    const char *mode = getenv(SOFT_ENV_FAIL);
    if (mode == NULL || mode[0] == '\0')
        return S_OK;
    /* Any other non-empty mode, such as "error", ends in E_FAIL below. */
    if (strcmp(mode, "no-device") == 0)
        return NTE_DEVICE_NOT_FOUND;
    if (strcmp(mode, "cancel") == 0)
        return NTE_USER_CANCELLED;
    if (strcmp(mode, "timeout") == 0) {
        /* A timeout is simulated by blocking for the whole time-out the request carries before
           reporting it. */
        sleep_ms(request->timeout_ms);
        return E_WEBAUTHN_TIMEOUT;
    }
    return E_FAIL;
}

static void trace(const struct platform_request *request)
{
    const char *path = getenv(SOFT_ENV_TRACE);
    FILE *file = path != NULL ? fopen(path, "a") : NULL;
    if (file == NULL)
        return;
    /* One line per request, e.g. "rp=localhost uv=... timeout=... allow=0a1b,c2d3": allowed IDs as
       lower-case hex, separated by commas, empty when there is no list. */
    fprintf(file, "rp=%s uv=%lu timeout=%lu allow=", request->rp_id,
            (unsigned long)request->user_verification, (unsigned long)request->timeout_ms);
    for (DWORD i = 0; i < request->allowed_count; i++) {
        if (i > 0)
            fputc(',', file);
        for (DWORD b = 0; b < request->allowed[i].cbId; b++)
            fprintf(file, "%02x", request->allowed[i].pbId[b]);
    }
    fputc('\n', file);
    fclose(file);
}

static int matches(const struct soft_credential *credential, const char *rp_id,
                   const WEBAUTHN_CREDENTIAL *allowed)
{
    /* The relying party ID must match exactly; with no allowed entry any of that party's
       credentials fits. */
    if (strcmp(credential->rp_id, rp_id) != 0)
        return 0;
    if (allowed == NULL)
        return 1;
    /* An allowed entry must be of the public-key type and have exactly the stored ID's length
       before its bytes are compared. */
    return platform_request_is_public_key(allowed) && allowed->cbId == sizeof credential->id &&
           memcmp(allowed->pbId, credential->id, sizeof credential->id) == 0;
}

static struct soft_credential *find_in_store(struct soft_store *store, const char *rp_id,
                                             const WEBAUTHN_CREDENTIAL *allowed)
{
    for (size_t i = 0; i < store->count; i++)
        if (matches(&store->credentials[i], rp_id, allowed))
            return &store->credentials[i];
    return NULL;
}

/* The first allowed credential the key holds; any of the relying party's without a list. */
static struct soft_credential *choose(struct soft_store *store,
                                      const struct platform_request *request)
{
    if (request->allowed_count == 0)
        return find_in_store(store, request->rp_id, NULL);
    /* The order of the allow list decides, not the store order: the first allowed ID the key holds
       is used. */
    for (DWORD i = 0; i < request->allowed_count; i++) {
        struct soft_credential *found = find_in_store(store, request->rp_id, &request->allowed[i]);
        if (found != NULL)
            return found;
    }
    return NULL;
}

/* The longest signature that SOFT_ENV_SIGNATURE_SIZE may ask for. */
#define PADDED_SIGNATURE_MAX 1024
_Static_assert(PADDED_SIGNATURE_MAX >= SOFT_SIGNATURE_MAX, "room for the signature itself");

/* The signature size asked for through the environment, or 0 for none. */
static size_t padded_signature_size(void)
{
    const char *text = getenv(SOFT_ENV_SIGNATURE_SIZE);
    if (text == NULL || text[0] == '\0')
        return 0;
    char *end = NULL;
    /* Trailing characters or a size above 1024 give 0, so "abc" or "2000" leave the signature as
       it is. */
    const unsigned long size = strtoul(text, &end, 10);
    return *end == '\0' && size <= PADDED_SIGNATURE_MAX ? (size_t)size : 0;
}

static HRESULT sign(const struct soft_credential *credential,
                    const struct platform_request *request, PWEBAUTHN_ASSERTION *assertion)
{
    /* User presence is always set; the verified bit follows the request's requirement. */
    const uint8_t flags = SOFT_FLAG_USER_PRESENT |
                          (request->user_verification ==
                                   WEBAUTHN_USER_VERIFICATION_REQUIREMENT_REQUIRED
                               ? SOFT_FLAG_USER_VERIFIED
                               : 0);
    /* The signed message is the authenticator data followed by the client data hash, but only its
       first 37 bytes are returned as authenticator data. */
    unsigned char message[SOFT_AUTHDATA_SIZE + PLATFORM_CLIENT_DATA_HASH_SIZE];
    unsigned char signature[PADDED_SIGNATURE_MAX];
    size_t signature_len = 0;
    if (soft_authdata_build(credential->rp_id, flags, credential->counter, message) != 0)
        return E_FAIL;
    memcpy(message + SOFT_AUTHDATA_SIZE, request->client_data_hash,
           PLATFORM_CLIENT_DATA_HASH_SIZE);
    if (soft_key_sign(credential, message, sizeof message, signature, &signature_len) != 0)
        return E_FAIL;
    const size_t padded = padded_signature_size();
    /* Padding only lengthens: a 70-byte signature with 100 asked for gets 30 zero bytes; asking
       for less than the real length changes nothing. */
    if (padded > signature_len) {
        memset(signature + signature_len, 0, padded - signature_len);
        signature_len = padded;
    }

    const struct platform_bytes authenticator_data = {message, SOFT_AUTHDATA_SIZE};
    const struct platform_bytes signature_bytes = {signature, signature_len};
    const struct platform_bytes credential_id = {credential->id, sizeof credential->id};
    const struct platform_bytes no_user_id = {NULL, 0};
    return platform_assertion_new(authenticator_data, signature_bytes, credential_id,
                                  no_user_id, assertion);
}

/* The counter is stored before the signature leaves, so it never goes back. */
static HRESULT sign_with_stored_key(const struct platform_request *request,
                                    PWEBAUTHN_ASSERTION *assertion)
{
    const char *path = getenv(SOFT_ENV_FILE);
    if (path == NULL || path[0] == '\0')
        return NTE_DEVICE_NOT_FOUND;
    struct soft_store store;
    const enum soft_store_result loaded = soft_store_load(path, &store);
    /* A missing file reads as an unplugged key; an unreadable one is a plain failure. */
    if (loaded != SOFT_STORE_OK)
        return loaded == SOFT_STORE_MISSING ? NTE_DEVICE_NOT_FOUND : E_FAIL;

    /* With no matching credential the result is NTE_NOT_FOUND. */
    HRESULT hr = NTE_NOT_FOUND;
    struct soft_credential *credential = choose(&store, request);
    if (credential != NULL) {
        hr = E_FAIL;
        /* At UINT32_MAX the request fails instead of wrapping the counter to 0. */
        if (credential->counter < UINT32_MAX) {
            credential->counter++;
            /* If the raised counter cannot be saved, nothing is signed. */
            if (soft_store_save(path, &store) == SOFT_STORE_OK)
                hr = sign(credential, request, assertion);
        }
    }
    /* The credential points into the store, so signing has to finish before the store is freed. */
    soft_store_free(&store);
    return hr;
}

static HRESULT answer(const struct platform_request *request, PWEBAUTHN_ASSERTION *assertion)
{
    /* Tracing comes first so that requests answered with an injected failure are recorded too. */
    trace(request);
    const HRESULT hr = injected_failure(request);
    return hr == S_OK ? sign_with_stored_key(request, assertion) : hr;
}

WEBAUTHN_EXPORT HRESULT WINAPI WebAuthNAuthenticatorGetAssertion(
    HWND window, LPCWSTR rp_id, PCWEBAUTHN_CLIENT_DATA client_data,
    PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options, PWEBAUTHN_ASSERTION *assertion)
{
    (void)window;
    /* The window handle goes unused; the request is handed on with answer as the step that
       produces the assertion. */
    return platform_get_assertion(rp_id, client_data, options, assertion, answer);
}
