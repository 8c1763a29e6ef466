#ifndef FIDO2_AUTHDATA_H
#define FIDO2_AUTHDATA_H

#include <stddef.h>

/*
 * libfido2 hands authenticator data back as a CBOR byte string; the relying
 * party verifies the bytes inside. Returns 0 and the inner bytes, or -1 for
 * anything but one well-formed definite-length byte string.
 */
int fido2_authdata_unwrap(const unsigned char *cbor, size_t cbor_len,
                          const unsigned char **raw, size_t *raw_len);

#endif
