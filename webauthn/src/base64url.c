/*
 * Encodes and decodes base64url without padding by moving bits through a 32-bit accumulator: 8 in
 * and 6 out when encoding, the reverse when decoding. Both take *capacity as the output buffer's
 * size and overwrite it: the encoder with the text length on success or the size it needs
 * including the terminator on failure, the decoder with the number of bytes decoded. Writes stop
 * at the buffer's end.
 */
#include "base64url.h"

#include <stdint.h>

static const char alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

static size_t encoded_length(size_t in_len)
{
    /* Each full group of 3 bytes gives 4 characters, and a tail of 1 or 2 bytes gives 2 or 3: 5
       bytes give 4 + 3 = 7. */
    return in_len / 3 * 4 + (in_len % 3 == 0 ? 0 : in_len % 3 + 1);
}

static void put_char(char *out, size_t capacity, size_t at, unsigned sextet)
{
    /* Characters past capacity are skipped while the caller still counts them. */
    if (at < capacity)
        out[at] = alphabet[sextet & 0x3f];
}

/* Rejects a missing buffer, bytes without an address and lengths above SIZE_MAX / 2, which keeps
   encoded_length from overflowing. */
int base64url_encode(const unsigned char *in, size_t in_len, char *out, size_t *capacity)
{
    /* No bytes may come without an address (an empty std::vector's data()). */
    if ((in == NULL && in_len != 0) || out == NULL || capacity == NULL || in_len > SIZE_MAX / 2)
        return -1;

    const size_t text_len = encoded_length(in_len);
    size_t at = 0;
    uint32_t bits = 0;
    unsigned pending = 0;
    for (size_t i = 0; i < in_len; i++) {
        /* Only the pending low bits matter; older bits shift out of the 32-bit value, and put_char
           masks the result to 6 bits. */
        bits = (bits << 8) | in[i];
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            /* For "Ma", 'M' gives 8 pending bits and emits one character with 2 bits left; 'a'
               brings that to 10 and emits one with 4 left. */
            put_char(out, *capacity, at++, bits >> pending);
        }
    }
    /* The 4 leftover bits are shifted up and zero-filled into a full sextet, which gives the third
       character of "Ma". */
    if (pending > 0)
        put_char(out, *capacity, at++, bits << (6 - pending));

    /* Success needs room for the terminator as well: 7 characters need a capacity of 8. */
    if (text_len < *capacity) {
        out[text_len] = '\0';
        *capacity = text_len;
        return 0;
    }
    *capacity = text_len + 1;
    return -1;
}

static int sextet_of(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    /* Any other character, including '=' padding, is outside the alphabet. */
    return -1;
}

int base64url_decode(const char *in, size_t in_len, unsigned char *out, size_t *capacity)
{
    if ((in == NULL && in_len != 0) || out == NULL || capacity == NULL)
        return -1;

    size_t decoded = 0;
    uint32_t bits = 0;
    unsigned pending = 0;
    for (size_t i = 0; i < in_len; i++) {
        const int sextet = sextet_of(in[i]);
        /* Decoding stops at the first character outside the alphabet, so padding or a terminator
           ends the input without an error. */
        if (sextet < 0)
            break;
        bits = (bits << 6) | (uint32_t)sextet;
        pending += 6;
        /* Every 4 characters give 3 bytes; 2 or 3 characters at the end give 1 or 2, and fewer
           than 8 leftover bits are dropped. */
        if (pending >= 8) {
            pending -= 8;
            /* Bytes past the buffer are counted but not written, so *capacity reports the full
               decoded length. */
            if (decoded < *capacity)
                out[decoded] = (unsigned char)(bits >> pending);
            decoded++;
        }
    }

    const int fits = decoded < *capacity;
    *capacity = decoded;
    return fits ? 0 : -1;
}
