/*
 * Assertion requests to the platform WebAuthn library. The caller owns the
 * request object and the output buffers; every function returns one of the
 * WEBAUTHN_* result codes below.
 */
#ifndef WEBAUTHN_ASSERT_H
#define WEBAUTHN_ASSERT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    WEBAUTHN_OK = 0,
    WEBAUTHN_INVALID_ARGUMENT = 1,
    WEBAUTHN_NO_MEMORY = 2,
    /* The platform call failed, is not bound, or its input could not be built. */
    WEBAUTHN_PLATFORM_FAILURE = 3,
    /* The key holds none of the allowed credentials of the relying party. */
    WEBAUTHN_CREDENTIAL_NOT_FOUND = 5,
    WEBAUTHN_BUFFER_TOO_SMALL = 7,
    WEBAUTHN_BAD_VERSION = 11
};

typedef enum UserVerification {
    UV_DEFAULT = 0,
    UV_DISCOURAGED = 1,
    UV_REQUIRED = 2
} UserVerification;

/* In: len is the capacity of data. Out: len is the number of bytes written. */
typedef struct webauthn_buffer {
    uint32_t len;
    unsigned char *data;
} webauthn_buffer;

/* One allowed credential ID; the head node of an empty list has len 0. */
typedef struct webauthn_credential {
    uint32_t len;
    unsigned char *data;
    struct webauthn_credential *next;
} webauthn_credential;

#define WEBAUTHN_ASSERT_VERSION 1
#define WEBAUTHN_ASSERT_DEFAULT_TIMEOUT_MS 60000

typedef struct webauthn_assert {
    uint8_t version;
    const char *rp_id;       /* not owned */
    const char *client_data; /* not owned; hashed by the platform */
    uint32_t timeout_ms;
    UserVerification user_verification;
    webauthn_credential *credentials; /* owned */
} webauthn_assert;

int webauthn_assert_init(webauthn_assert *request);

/* Appends a copy of the credential ID in credential->data[0..len). */
int webauthn_assert_add_credential(webauthn_assert *request, const webauthn_buffer *credential);

/* Frees the list; the object must be initialised again before reuse. */
int webauthn_assert_clear_credentials(webauthn_assert *request);

/*
 * Asks the platform for an assertion. Each output buffer must be strictly
 * larger than what it receives. Returns WEBAUTHN_CREDENTIAL_NOT_FOUND when
 * the key holds none of the allowed credentials.
 */
int webauthn_assert_get(webauthn_assert *request, webauthn_buffer *authenticator_data,
                        webauthn_buffer *signature, webauthn_buffer *credential_id);

#ifdef __cplusplus
}
#endif

#endif
