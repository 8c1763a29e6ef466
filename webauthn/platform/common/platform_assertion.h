/* Assertions handed to the caller, released by WebAuthNFreeAssertion. */
#ifndef PLATFORM_ASSERTION_H
#define PLATFORM_ASSERTION_H

#include <stddef.h>

#include "webauthn_platform_api.h"

struct platform_bytes {
    const unsigned char *data;
    size_t len;
};

/* Copies the four parts into a new assertion; E_OUTOFMEMORY or S_OK. */
HRESULT platform_assertion_new(struct platform_bytes authenticator_data,
                               struct platform_bytes signature,
                               struct platform_bytes credential_id,
                               struct platform_bytes user_id, PWEBAUTHN_ASSERTION *assertion);

#endif
