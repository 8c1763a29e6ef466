/*
 * The software key's credentials: one file, one credential a line,
 *   <relying party ID> <credential ID, hex> <P-256 private key, hex> <signature counter>
 * Lines starting with '#' are comments. The file holds private keys in the
 * clear and is written with owner-only permissions: it is test material.
 */
#ifndef SOFT_STORE_H
#define SOFT_STORE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define SOFT_RP_ID_MAX 253
#define SOFT_CREDENTIAL_ID_SIZE 32
#define SOFT_PRIVATE_KEY_SIZE 32

struct soft_credential {
    char rp_id[SOFT_RP_ID_MAX + 1];
    unsigned char id[SOFT_CREDENTIAL_ID_SIZE];
    unsigned char private_key[SOFT_PRIVATE_KEY_SIZE];
    uint32_t counter;
};

struct soft_store {
    struct soft_credential *credentials;
    size_t count;
};

enum soft_store_result { SOFT_STORE_OK = 0, SOFT_STORE_MISSING = 1, SOFT_STORE_BROKEN = 2 };

/* Reads every credential of the file. */
enum soft_store_result soft_store_load(const char *path, struct soft_store *store);
/* The same from an open stream, up to its end. */
enum soft_store_result soft_store_read(FILE *file, struct soft_store *store);
/* Replaces the file in one step (a new file renamed over the old one). */
enum soft_store_result soft_store_save(const char *path, const struct soft_store *store);
/* Adds a credential to the file, creating the file when it does not exist. */
enum soft_store_result soft_store_append(const char *path, const struct soft_credential *credential);
void soft_store_free(struct soft_store *store);

/* Replaces the file at path in one step with what write puts into a new file
   (owner-only permissions), renamed over the old one. */
enum soft_store_result soft_file_replace(const char *path, int (*write)(FILE *, const void *),
                                         const void *what);
/* Lower-case hex of the bytes; the bytes of exactly 2 * size hex digits (1), else 0. */
void soft_hex_write(FILE *file, const unsigned char *data, size_t size);
int soft_hex_decode(const char *hex, unsigned char *out, size_t size);

#endif
