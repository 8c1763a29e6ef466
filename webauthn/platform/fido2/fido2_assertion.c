/*
 * Performs one get-assertion with libfido2 on an open key. It builds a fido_assert_t from the
 * request, runs it and maps the error through fido2_result. On success, collect passes the first
 * assertion's byte ranges to platform_assertion_new. Those ranges point into the fido_assert_t,
 * which is freed right after, on every path.
 */
#include "fido2_assertion.h"

#include <time.h>

#include "fido2_authdata.h"
#include "fido2_result.h"
#include "platform_assertion.h"

/* With a PIN the key verifies the user through the PIN alone: asking for its
   built-in verification as well is refused by keys, so the option is left
   out. Without one, only a hard requirement is passed on: many keys reject
   uv=false. */
static fido_opt_t user_verification_option(DWORD requirement, const char *pin)
{
    if (pin != NULL)
        return FIDO_OPT_OMIT;
    /* Without a PIN, REQUIRED gives uv=true and every other requirement leaves the option out. */
    return requirement == WEBAUTHN_USER_VERIFICATION_REQUIREMENT_REQUIRED ? FIDO_OPT_TRUE
                                                                        : FIDO_OPT_OMIT;
}

static int describe(fido_assert_t *assert, const struct platform_request *request, const char *pin)
{
    /* Sets the RP ID, the 32-byte client data hash and uv; any failure makes the caller return
       E_FAIL without contacting the key. */
    if (fido_assert_set_rp(assert, request->rp_id) != FIDO_OK ||
        fido_assert_set_clientdata_hash(assert, request->client_data_hash,
                                        sizeof request->client_data_hash) != FIDO_OK ||
        fido_assert_set_uv(assert, user_verification_option(request->user_verification, pin)) !=
            FIDO_OK)
        return 0;
    for (DWORD i = 0; i < request->allowed_count; i++) {
        const WEBAUTHN_CREDENTIAL *allowed = &request->allowed[i];
        /* Entries that are not public-key credentials are skipped rather than refused; an empty
           list adds nothing. */
        if (platform_request_is_public_key(allowed) &&
            fido_assert_allow_cred(assert, allowed->pbId, allowed->cbId) != FIDO_OK)
            return 0;
    }
    return 1;
}

static HRESULT collect(const fido_assert_t *assert, PWEBAUTHN_ASSERTION *assertion)
{
    /* Only the first assertion is used, even when the key returns several. */
    if (fido_assert_count(assert) < 1)
        return E_FAIL;
    struct platform_bytes authenticator_data;
    /* The unwrapped authenticator data points inside the assert's own CBOR buffer. */
    if (fido2_authdata_unwrap(fido_assert_authdata_ptr(assert, 0),
                              fido_assert_authdata_len(assert, 0), &authenticator_data.data,
                              &authenticator_data.len) != 0)
        return E_FAIL;
    const struct platform_bytes signature = {fido_assert_sig_ptr(assert, 0),
                                             fido_assert_sig_len(assert, 0)};
    const struct platform_bytes credential_id = {fido_assert_id_ptr(assert, 0),
                                                 fido_assert_id_len(assert, 0)};
    const struct platform_bytes user_id = {fido_assert_user_id_ptr(assert, 0),
                                           fido_assert_user_id_len(assert, 0)};
    return platform_assertion_new(authenticator_data, signature, credential_id, user_id,
                                  assertion);
}

static long long now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

HRESULT fido2_assertion_get(fido_dev_t *device, const struct platform_request *request,
                            const char *pin, int timeout_ms, PWEBAUTHN_ASSERTION *assertion)
{
    fido_assert_t *assert = fido_assert_new();
    if (assert == NULL)
        return E_OUTOFMEMORY;
    HRESULT hr = E_FAIL;
    if (describe(assert, request, pin)) {
        const long long started = now_ms();
        const int error = fido_dev_get_assert(device, assert, pin);
        /* The time is measured around the blocking call, and the flag is true when it took
           timeout_ms or longer; for example, a 30000 ms timeout and a 30012 ms call give true. */
        hr = fido2_result(error, now_ms() - started >= timeout_ms);
        if (hr == S_OK)
            hr = collect(assert, assertion);
    }
    fido_assert_free(&assert);
    return hr;
}
