/* The software key's P-256 operations (mbed TLS). */
#ifndef SOFT_KEY_H
#define SOFT_KEY_H

#include <stddef.h>

#include "soft_store.h"

/* Room for a DER-encoded ECDSA signature (mbed TLS writes up to MBEDTLS_ECDSA_MAX_LEN). */
#define SOFT_SIGNATURE_MAX 160

/* A new credential for the relying party: random ID and key pair. 0 on success. */
int soft_key_create(const char *rp_id, struct soft_credential *credential);

/* Random bytes from the key's generator. 0 on success. */
int soft_key_random(unsigned char *out, size_t size);

/* The credential's public key as PEM SubjectPublicKeyInfo. 0 on success. */
int soft_key_public_pem(const struct soft_credential *credential, char *pem, size_t size);

/* ECDSA with SHA-256 over message, DER-encoded. 0 on success. */
int soft_key_sign(const struct soft_credential *credential, const unsigned char *message,
                  size_t message_len, unsigned char *signature, size_t *signature_len);

#endif
