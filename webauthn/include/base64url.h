/* URL-safe base64 without padding. */
#ifndef BASE64URL_H
#define BASE64URL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes the text and a NUL terminator when both fit in *capacity chars and
 * sets *capacity to the text length (result 0); otherwise sets *capacity to
 * the size needed including the terminator (result -1).
 */
int base64url_encode(const unsigned char *in, size_t in_len, char *out, size_t *capacity);

/*
 * Decodes up to the first character outside the alphabet ("=" ends the
 * input). Sets *capacity to the number of decoded bytes; the result is -1
 * unless that number is smaller than the capacity passed in.
 */
int base64url_decode(const char *in, size_t in_len, unsigned char *out, size_t *capacity);

#ifdef __cplusplus
}
#endif

#endif
