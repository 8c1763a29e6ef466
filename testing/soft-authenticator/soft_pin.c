/*
 * Keeps the authenticator's optional PIN as a random salt, the SHA-256 of that salt followed by
 * the PIN, and a count of attempts left, in a one-line file beside the credential file.
 * soft_pin_make draws a new salt and hash, soft_pin_matches hashes a candidate with the stored
 * salt and compares the digests, and load and save move the record to and from its file. Saving
 * goes through soft_file_replace with the same header-then-data layout as the credential store.
 * The code here checks only the range of the attempt count; raising or lowering it is left to
 * callers.
 */
#include "soft_pin.h"

#include <errno.h>
#include <mbedtls/sha256.h>
#include <stdlib.h>
#include <string.h>

#include "soft_key.h"

/* Appends ".pin": sizeof suffix counts the NUL, so "creds" (length 5) gets 10 bytes and ends up as
   "creds.pin" with its terminator; NULL on allocation failure, otherwise the caller frees. */
static char *pin_path(const char *credential_path)
{
    static const char suffix[] = ".pin";
    const size_t length = strlen(credential_path);
    char *path = malloc(length + sizeof suffix);
    if (path != NULL) {
        memcpy(path, credential_path, length);
        memcpy(path + length, suffix, sizeof suffix);
    }
    return path;
}

/* Digest = SHA-256(salt || PIN bytes), with no terminator hashed; 0 or the mbed TLS error. */
static int hash_pin(const unsigned char salt[SOFT_PIN_SALT_SIZE], const char *text,
                    unsigned char hash[SOFT_PIN_HASH_SIZE])
{
    mbedtls_sha256_context sha;
    mbedtls_sha256_init(&sha);
    int rc = mbedtls_sha256_starts_ret(&sha, 0);
    if (rc == 0)
        rc = mbedtls_sha256_update_ret(&sha, salt, SOFT_PIN_SALT_SIZE);
    if (rc == 0)
        rc = mbedtls_sha256_update_ret(&sha, (const unsigned char *)text, strlen(text));
    if (rc == 0)
        rc = mbedtls_sha256_finish_ret(&sha, hash);
    mbedtls_sha256_free(&sha);
    return rc;
}

static int parse(const char *line, struct soft_pin *pin)
{
    /* Each buffer holds one hex digit more than a valid field plus the NUL, so an overlong field
       still fits and is then refused by soft_hex_decode's exact-length check. */
    char salt_hex[2 * SOFT_PIN_SALT_SIZE + 2], hash_hex[2 * SOFT_PIN_HASH_SIZE + 2];
    unsigned long retries;
    char rest;
    /* Exactly three fields are accepted: a fourth non-blank character fills rest and makes the
       count 4; an attempt count above the maximum is refused, 0 is not. */
    if (sscanf(line, "%lu %33s %65s %c", &retries, salt_hex, hash_hex, &rest) != 3 ||
        retries > SOFT_PIN_RETRIES_MAX)
        return 0;
    pin->retries = (unsigned)retries;
    return soft_hex_decode(salt_hex, pin->salt, sizeof pin->salt) &&
           soft_hex_decode(hash_hex, pin->hash, sizeof pin->hash);
}

enum soft_store_result soft_pin_load(const char *credential_path, struct soft_pin *pin)
{
    /* Zeroed first, so a caller never sees stale values after MISSING or BROKEN. */
    memset(pin, 0, sizeof *pin);
    char *path = pin_path(credential_path);
    if (path == NULL)
        return SOFT_STORE_BROKEN;
    FILE *file = fopen(path, "r");
    free(path);
    if (file == NULL)
        return errno == ENOENT ? SOFT_STORE_MISSING : SOFT_STORE_BROKEN;
    enum soft_store_result result = SOFT_STORE_BROKEN;
    char line[256];
    /* Comment lines are skipped and only the first other line is parsed; a file holding nothing
       else stays BROKEN. */
    while (fgets(line, sizeof line, file) != NULL) {
        if (line[0] == '#')
            continue;
        result = parse(line, pin) ? SOFT_STORE_OK : SOFT_STORE_BROKEN;
        break;
    }
    fclose(file);
    return result;
}

static int write_pin(FILE *file, const void *what)
{
    const struct soft_pin *pin = what;
    /* The header starts with '#', so soft_pin_load passes over it. */
    fputs("# software authenticator PIN: attempts-left salt sha256(salt||PIN)\n", file);
    fprintf(file, "%u ", pin->retries);
    soft_hex_write(file, pin->salt, sizeof pin->salt);
    fputc(' ', file);
    soft_hex_write(file, pin->hash, sizeof pin->hash);
    fputc('\n', file);
    return 1;
}

enum soft_store_result soft_pin_save(const char *credential_path, const struct soft_pin *pin)
{
    char *path = pin_path(credential_path);
    if (path == NULL)
        return SOFT_STORE_BROKEN;
    const enum soft_store_result result = soft_file_replace(path, write_pin, pin);
    free(path);
    return result;
}

int soft_pin_make(const char *text, unsigned retries, struct soft_pin *pin)
{
    const size_t length = strlen(text);
    /* Length is in bytes as strlen counts them, e.g. "123" (3) is too short; at least one attempt
       is required. */
    if (length < SOFT_PIN_MIN_LENGTH || length > SOFT_PIN_MAX_LENGTH || retries == 0 ||
        retries > SOFT_PIN_RETRIES_MAX)
        return -1;
    pin->retries = retries;
    /* A fresh salt on every call, so setting the same PIN twice stores two different digests. */
    if (soft_key_random(pin->salt, sizeof pin->salt) != 0 ||
        hash_pin(pin->salt, text, pin->hash) != 0)
        return -1;
    return 0;
}

int soft_pin_matches(const struct soft_pin *pin, const char *text)
{
    unsigned char hash[SOFT_PIN_HASH_SIZE];
    /* A failed hash counts as a wrong PIN. */
    if (hash_pin(pin->salt, text, hash) != 0)
        return 0;
    /* All 32 bytes are XORed and ORed together with no early exit, so the time taken does not
       depend on where the first differing byte lies. */
    unsigned char difference = 0;
    for (size_t i = 0; i < sizeof hash; i++)
        difference |= hash[i] ^ pin->hash[i];
    return difference == 0;
}
