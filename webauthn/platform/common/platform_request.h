/* A get-assertion request, checked and turned into what an authenticator needs. */
#ifndef PLATFORM_REQUEST_H
#define PLATFORM_REQUEST_H

#include "webauthn_platform_api.h"

#define PLATFORM_CLIENT_DATA_HASH_SIZE 32
#define PLATFORM_DEFAULT_TIMEOUT_MS 60000

struct platform_request {
    char *rp_id; /* owned, NUL-terminated */
    unsigned char client_data_hash[PLATFORM_CLIENT_DATA_HASH_SIZE];
    const WEBAUTHN_CREDENTIAL *allowed; /* public-key entries only are used */
    DWORD allowed_count;
    DWORD user_verification;
    DWORD timeout_ms;
};

/* S_OK, or E_INVALIDARG for a request that cannot be served. */
HRESULT platform_request_read(LPCWSTR rp_id, PCWEBAUTHN_CLIENT_DATA client_data,
                              PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options,
                              struct platform_request *request);
void platform_request_free(struct platform_request *request);

/* What one build does with a request that platform_request_read accepted. */
typedef HRESULT (*platform_answer_fn)(const struct platform_request *request,
                                      PWEBAUTHN_ASSERTION *assertion);

/* WebAuthNAuthenticatorGetAssertion apart from the authenticator: checks and
   reads the request, lets `answer` serve it and frees it again. */
HRESULT platform_get_assertion(LPCWSTR rp_id, PCWEBAUTHN_CLIENT_DATA client_data,
                               PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options,
                               PWEBAUTHN_ASSERTION *assertion, platform_answer_fn answer);

/* Non-zero for an allow-list entry that names a public-key credential. */
int platform_request_is_public_key(const WEBAUTHN_CREDENTIAL *credential);

#endif
