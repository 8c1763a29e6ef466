/*
 * Builds the 37-byte authenticator data: the SHA-256 of the relying party ID, a flags byte and the
 * signature counter.
 */
#include "soft_authdata.h"

#include <mbedtls/sha256.h>
#include <string.h>

int soft_authdata_build(const char *rp_id, uint8_t flags, uint32_t counter,
                        unsigned char out[SOFT_AUTHDATA_SIZE])
{
    if (mbedtls_sha256_ret((const unsigned char *)rp_id, strlen(rp_id), out, 0) != 0)
        return -1;
    out[32] = flags;
    /* Big-endian: counter 0x01020304 becomes bytes 01 02 03 04. */
    out[33] = (unsigned char)(counter >> 24);
    out[34] = (unsigned char)(counter >> 16);
    out[35] = (unsigned char)(counter >> 8);
    out[36] = (unsigned char)counter;
    return 0;
}
