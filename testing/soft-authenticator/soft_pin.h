/*
 * The software key's optional PIN, kept beside the credential file in
 * "<credential file>.pin", one line:
 *   <attempts left> <salt, hex> <SHA-256 of salt || PIN, hex>
 * The PIN itself is never stored. Without the file the key has no PIN.
 */
#ifndef SOFT_PIN_H
#define SOFT_PIN_H

#include "soft_store.h"

/* Attempts a key starts with and gets back after a right PIN. */
#define SOFT_PIN_RETRIES_MAX 8
/* Wrong PINs in a row after which the key wants to be plugged in again. */
#define SOFT_PIN_WRONG_IN_A_ROW_MAX 3
#define SOFT_PIN_MIN_LENGTH 4
#define SOFT_PIN_MAX_LENGTH 63
#define SOFT_PIN_SALT_SIZE 16
#define SOFT_PIN_HASH_SIZE 32

struct soft_pin {
    unsigned retries;
    unsigned char salt[SOFT_PIN_SALT_SIZE];
    unsigned char hash[SOFT_PIN_HASH_SIZE];
};

enum soft_store_result soft_pin_load(const char *credential_path, struct soft_pin *pin);
enum soft_store_result soft_pin_save(const char *credential_path, const struct soft_pin *pin);

/* A new PIN with `retries` attempts; 0 on success, -1 for a PIN of the wrong
   length or no randomness. */
int soft_pin_make(const char *text, unsigned retries, struct soft_pin *pin);

/* Non-zero when text is the PIN (compared in constant time). */
int soft_pin_matches(const struct soft_pin *pin, const char *text);

#endif
