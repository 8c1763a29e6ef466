/*
 * soft-authenticator-credential [--rp-id RP_ID] [FILE]
 *
 * Adds a new P-256 credential for RP_ID (default "localhost") to the software
 * key's credential file (FILE, or the file named by
 * VELTARIS_SOFT_AUTHENTICATOR_FILE), creating the file if needed, and prints
 * the credential as one JSON line for registering it on a server:
 *   {"id":"<credential ID, base64url>","publicKey":"<PEM public key>"}
 *
 * soft-authenticator-credential --set-pin [--pin-retries N] [FILE]
 *
 * Gives the key the PIN read from the first line of standard input, with N
 * attempts (default 8), replacing any PIN it had.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base64url.h"
#include "soft_environment.h"
#include "soft_key.h"
#include "soft_pin.h"
#include "soft_store.h"

static int usage(void)
{
    fputs("usage: soft-authenticator-credential [--rp-id RP_ID] [FILE]\n"
          "       soft-authenticator-credential --set-pin [--pin-retries N] [FILE] < PIN\n"
          "FILE defaults to $" SOFT_ENV_FILE "; RP_ID defaults to localhost.\n",
          stderr);
    return 2;
}

/* The PEM text as a JSON string: only its line breaks need escaping. */
static void print_json_string(const char *text)
{
    putchar('"');
    for (; *text != '\0'; text++) {
        if (*text == '\n')
            fputs("\\n", stdout);
        else if (*text == '"' || *text == '\\')
            printf("\\%c", *text);
        else
            putchar(*text);
    }
    putchar('"');
}

static int print_credential(const struct soft_credential *credential)
{
    char id[2 * SOFT_CREDENTIAL_ID_SIZE];
    size_t id_capacity = sizeof id;
    char pem[512];
    if (base64url_encode(credential->id, sizeof credential->id, id, &id_capacity) != 0 ||
        soft_key_public_pem(credential, pem, sizeof pem) != 0)
        return 0;
    printf("{\"id\":\"%s\",\"publicKey\":", id);
    print_json_string(pem);
    puts("}");
    return fflush(stdout) == 0;
}

static int add_credential(const char *path, const char *rp_id)
{
    struct soft_credential credential;
    if (soft_key_create(rp_id, &credential) != 0) {
        fprintf(stderr, "cannot create a credential for relying party \"%s\"\n", rp_id);
        return 1;
    }
    if (soft_store_append(path, &credential) != SOFT_STORE_OK) {
        fprintf(stderr, "cannot write the credential file %s\n", path);
        return 1;
    }
    if (!print_credential(&credential)) {
        fputs("cannot print the credential\n", stderr);
        return 1;
    }
    return 0;
}

/* The PIN comes from standard input, never from the command line, where
   other users could read it. */
static int set_pin(const char *path, unsigned retries)
{
    char line[SOFT_PIN_MAX_LENGTH + 3];
    if (fgets(line, sizeof line, stdin) == NULL) {
        fputs("no PIN on standard input\n", stderr);
        return 1;
    }
    line[strcspn(line, "\r\n")] = '\0';
    struct soft_pin pin;
    const int made = soft_pin_make(line, retries, &pin) == 0;
    memset(line, 0, sizeof line);
    if (!made) {
        fprintf(stderr, "a PIN has %d to %d bytes and 1 to %d attempts\n", SOFT_PIN_MIN_LENGTH,
                SOFT_PIN_MAX_LENGTH, SOFT_PIN_RETRIES_MAX);
        return 1;
    }
    if (soft_pin_save(path, &pin) != SOFT_STORE_OK) {
        fprintf(stderr, "cannot write the PIN file of %s\n", path);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *rp_id = "localhost";
    const char *path = getenv(SOFT_ENV_FILE);
    int setting_pin = 0;
    unsigned long retries = SOFT_PIN_RETRIES_MAX;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--rp-id") == 0 && i + 1 < argc)
            rp_id = argv[++i];
        else if (strcmp(argv[i], "--set-pin") == 0)
            setting_pin = 1;
        else if (strcmp(argv[i], "--pin-retries") == 0 && i + 1 < argc)
            retries = strtoul(argv[++i], NULL, 10);
        else if (argv[i][0] != '-')
            path = argv[i];
        else
            return usage();
    }
    if (path == NULL || path[0] == '\0')
        return usage();
    return setting_pin ? set_pin(path, retries > SOFT_PIN_RETRIES_MAX ? 0 : (unsigned)retries)
                       : add_credential(path, rp_id);
}
