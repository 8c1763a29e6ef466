/*
 * Answers an assertion request from the credential file. The store is loaded, a credential is
 * chosen by relying party ID and allow list, and its counter is raised and written back. Only then
 * is the signed message built: the authenticator data, then the request's client data hash.
 * soft_key_sign signs it, the signature may be zero-padded to a size set in the environment, and
 * platform_assertion_new assembles the result. The chosen credential points into the loaded store,
 * so signing must finish before the store is freed.
 */
#include "soft_sign.h"

#include <stdlib.h>
#include <string.h>

#include "platform_assertion.h"
#include "soft_authdata.h"
#include "soft_environment.h"
#include "soft_key.h"
#include "soft_store.h"

/* The relying party ID must match byte for byte; an allow-list entry must also be a public-key
   credential whose ID is exactly 32 bytes and equal to this one. */
static int matches(const struct soft_credential *credential, const char *rp_id,
                   const WEBAUTHN_CREDENTIAL *allowed)
{
    if (strcmp(credential->rp_id, rp_id) != 0)
        return 0;
    if (allowed == NULL)
        return 1;
    return platform_request_is_public_key(allowed) && allowed->cbId == sizeof credential->id &&
           memcmp(allowed->pbId, credential->id, sizeof credential->id) == 0;
}

/* The first match in file order; the pointer stays valid only until the store is freed. */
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
    /* The allow list's order decides: each entry is looked for across the whole store, so
       allowed[0] wins even when allowed[1]'s credential comes earlier in the file. */
    if (request->allowed_count == 0)
        return find_in_store(store, request->rp_id, NULL);
    for (DWORD i = 0; i < request->allowed_count; i++) {
        struct soft_credential *found = find_in_store(store, request->rp_id, &request->allowed[i]);
        if (found != NULL)
            return found;
    }
    return NULL;
}

/* The longest signature that SOFT_ENV_SIGNATURE_SIZE may ask for. */
#define PADDED_SIGNATURE_MAX 1024
/* The padded buffer must also hold an unpadded signature. */
_Static_assert(PADDED_SIGNATURE_MAX >= SOFT_SIGNATURE_MAX, "room for the signature itself");

/* The signature size asked for through the environment, or 0 for none. */
static size_t padded_signature_size(void)
{
    /* Only a value that is a decimal number all the way through counts: "200" gives 200, while
       "200x", an empty value or anything above 1024 gives 0, meaning no padding. */
    const char *text = getenv(SOFT_ENV_SIGNATURE_SIZE);
    if (text == NULL || text[0] == '\0')
        return 0;
    char *end = NULL;
    const unsigned long size = strtoul(text, &end, 10);
    return *end == '\0' && size <= PADDED_SIGNATURE_MAX ? (size_t)size : 0;
}

static HRESULT sign(const struct soft_credential *credential,
                    const struct platform_request *request, int user_verified,
                    PWEBAUTHN_ASSERTION *assertion)
{
    /* User presence is always claimed; user verification only when the caller says so. */
    const uint8_t flags = SOFT_FLAG_USER_PRESENT | (user_verified ? SOFT_FLAG_USER_VERIFIED : 0);
    unsigned char message[SOFT_AUTHDATA_SIZE + PLATFORM_CLIENT_DATA_HASH_SIZE];
    unsigned char signature[PADDED_SIGNATURE_MAX];
    size_t signature_len = 0;
    /* The counter was raised before this call, so the authenticator data carries the new value. */
    if (soft_authdata_build(credential->rp_id, flags, credential->counter, message) != 0)
        return E_FAIL;
    memcpy(message + SOFT_AUTHDATA_SIZE, request->client_data_hash,
           PLATFORM_CLIENT_DATA_HASH_SIZE);
    if (soft_key_sign(credential, message, sizeof message, signature, &signature_len) != 0)
        return E_FAIL;
    const size_t padded = padded_signature_size();
    /* Padding only lengthens: a 71-byte DER signature with 200 asked for gets zeros in bytes 71 to
       199 and length 200; with 64 asked for it stays 71. */
    if (padded > signature_len) {
        memset(signature + signature_len, 0, padded - signature_len);
        signature_len = padded;
    }

    /* The authenticator data is the message's first SOFT_AUTHDATA_SIZE bytes; no user handle is
       returned. */
    const struct platform_bytes authenticator_data = {message, SOFT_AUTHDATA_SIZE};
    const struct platform_bytes signature_bytes = {signature, signature_len};
    const struct platform_bytes credential_id = {credential->id, sizeof credential->id};
    const struct platform_bytes no_user_id = {NULL, 0};
    return platform_assertion_new(authenticator_data, signature_bytes, credential_id,
                                  no_user_id, assertion);
}

HRESULT soft_sign_with_stored_key(const char *path, const struct platform_request *request,
                                  int user_verified, PWEBAUTHN_ASSERTION *assertion)
{
    struct soft_store store;
    const enum soft_store_result loaded = soft_store_load(path, &store);
    /* A missing file reads as no device (NTE_DEVICE_NOT_FOUND); an unreadable or malformed one as
       E_FAIL. */
    if (loaded != SOFT_STORE_OK)
        return loaded == SOFT_STORE_MISSING ? NTE_DEVICE_NOT_FOUND : E_FAIL;

    HRESULT hr = NTE_NOT_FOUND;
    struct soft_credential *credential = choose(&store, request);
    if (credential != NULL) {
        /* Once a credential is found, any later failure gives E_FAIL, not NTE_NOT_FOUND. */
        hr = E_FAIL;
        /* A counter at UINT32_MAX is refused rather than wrapped to 0. */
        if (credential->counter < UINT32_MAX) {
            credential->counter++;
            /* Saving before signing means no signature leaves with a counter that is not on disk;
               when signing then fails, the raised counter stays stored. */
            if (soft_store_save(path, &store) == SOFT_STORE_OK)
                hr = sign(credential, request, user_verified, assertion);
        }
    }
    /* The credential pointer is invalid from here on. */
    soft_store_free(&store);
    return hr;
}
