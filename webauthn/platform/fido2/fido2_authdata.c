/*
 * Strips the CBOR byte-string header from libfido2's authenticator data and returns a pointer into
 * the same buffer, without copying.
 */
#include "fido2_authdata.h"

#include <stdint.h>

enum { CBOR_MAJOR_BYTE_STRING = 2 };

int fido2_authdata_unwrap(const unsigned char *cbor, size_t cbor_len,
                          const unsigned char **raw, size_t *raw_len)
{
    if (cbor == NULL || cbor_len == 0 || (cbor[0] >> 5) != CBOR_MAJOR_BYTE_STRING)
        return -1;

    /* Info below 24 is the length itself; 24 to 27 mean 1, 2, 4 or 8 big-endian length bytes
       follow; 28 to 31, including indefinite length, are refused. For example, 0x58 0x25 gives one
       extra byte, length 37 and header 2, so cbor_len must be 39. */
    const unsigned info = cbor[0] & 0x1f;
    size_t header = 1;
    uint64_t length = 0;
    if (info < 24) {
        length = info;
    } else if (info <= 27) {
        const size_t extra = (size_t)1 << (info - 24);
        if (cbor_len < 1 + extra)
            return -1;
        for (size_t i = 0; i < extra; i++)
            length = (length << 8) | cbor[1 + i];
        header += extra;
    } else {
        return -1;
    }
    /* The length must cover exactly the remaining bytes, with nothing after them. */
    if (length != cbor_len - header)
        return -1;
    *raw = cbor + header;
    *raw_len = (size_t)length;
    return 0;
}
