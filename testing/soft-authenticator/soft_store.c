/*
 * Reads and writes the credential file as text lines of blank-separated fields, with hex helpers
 * that the PIN file shares. soft_store_read parses each non-comment line strictly into a
 * credential and appends it to a growing heap array. Any bad line frees everything, so a caller
 * gets either the whole file or an empty store. soft_store_save writes a header and one line per
 * credential through soft_file_replace. soft_store_append is load, add, save, with a missing file
 * taken as an empty store. The caller releases every loaded store with soft_store_free.
 */
#include "soft_store.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both letter cases are taken; anything else gives -1. */
static int nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* The length must be exactly 2 * size, e.g. 64 digits for 32 bytes; out may already be partly
   written when a bad digit returns 0. */
int soft_hex_decode(const char *hex, unsigned char *out, size_t size)
{
    if (strlen(hex) != size * 2)
        return 0;
    for (size_t i = 0; i < size; i++) {
        const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return 0;
        /* "aB" gives 10 << 4 | 11 = 0xab. */
        out[i] = (unsigned char)(high << 4 | low);
    }
    return 1;
}

void soft_hex_write(FILE *file, const unsigned char *data, size_t size)
{
    for (size_t i = 0; i < size; i++)
        fprintf(file, "%02x", data[i]);
}

/* Decimal digits only, as the writer prints them: no sign, no blanks. */
static int parse_counter(const char *text, uint32_t *counter)
{
    const size_t length = strlen(text);
    /* Ten digits at most, as in 4294967295; strspn refuses the signs and blanks that strtoul would
       accept, and the range check refuses ten-digit values such as 4294967296. */
    if (length == 0 || length > 10 || strspn(text, "0123456789") != length)
        return 0;
    const unsigned long value = strtoul(text, NULL, 10);
    if (value > UINT32_MAX)
        return 0;
    *counter = (uint32_t)value;
    return 1;
}

/* Every field is read with one character of room beyond its longest valid
   form, so that a longer one is refused instead of running on into the
   next field. */
static int parse_line(const char *line, struct soft_credential *credential)
{
    /* 255 bytes for %254s, one character beyond the 253 that strlen is then held to. */
    char rp_id[SOFT_RP_ID_MAX + 2];
    char id_hex[2 * SOFT_CREDENTIAL_ID_SIZE + 2];
    char key_hex[2 * SOFT_PRIVATE_KEY_SIZE + 2];
    char counter[12];
    char rest;
    memset(credential, 0, sizeof *credential);
    /* Exactly four fields; a fifth fills rest and makes the count 5. */
    if (sscanf(line, "%254s %65s %65s %11s %c", rp_id, id_hex, key_hex, counter, &rest) != 4 ||
        strlen(rp_id) > SOFT_RP_ID_MAX || !parse_counter(counter, &credential->counter))
        return 0;
    /* Copies the NUL too; it fits because the length was checked above. */
    memcpy(credential->rp_id, rp_id, strlen(rp_id) + 1);
    return soft_hex_decode(id_hex, credential->id, sizeof credential->id) &&
           soft_hex_decode(key_hex, credential->private_key, sizeof credential->private_key);
}

/* The same white space that the field reader skips: a line whose first
   field would start with '#' is a comment, as the writer's header is. */
static int is_blank_or_comment(const char *line)
{
    /* These are the characters isspace takes in the C locale, which %s skips. */
    line += strspn(line, " \t\n\v\f\r");
    return *line == '\0' || *line == '#';
}

static int add(struct soft_store *store, const struct soft_credential *credential)
{
    /* Grows by one element per credential; on failure the old array stays with the store. */
    struct soft_credential *grown =
        realloc(store->credentials, (store->count + 1) * sizeof *grown);
    if (grown == NULL)
        return 0;
    store->credentials = grown;
    store->credentials[store->count++] = *credential;
    return 1;
}

enum soft_store_result soft_store_read(FILE *file, struct soft_store *store)
{
    memset(store, 0, sizeof *store);
    enum soft_store_result result = SOFT_STORE_OK;
    char line[1024];
    /* Reading stops at the first bad line; blank and comment lines are skipped. */
    while (result == SOFT_STORE_OK && fgets(line, sizeof line, file) != NULL) {
        struct soft_credential credential;
        if (is_blank_or_comment(line))
            continue;
        if (!parse_line(line, &credential) || !add(store, &credential))
            result = SOFT_STORE_BROKEN;
    }
    /* No partial store is handed back. */
    if (result != SOFT_STORE_OK)
        soft_store_free(store);
    return result;
}

enum soft_store_result soft_store_load(const char *path, struct soft_store *store)
{
    /* Zeroed first, so soft_store_free is valid even when the open fails. */
    memset(store, 0, sizeof *store);
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return errno == ENOENT ? SOFT_STORE_MISSING : SOFT_STORE_BROKEN;
    enum soft_store_result result = soft_store_read(file, store);
    fclose(file);
    return result;
}

static int write_all(FILE *file, const void *what)
{
    const struct soft_store *store = what;
    /* The header starts with '#', so the reader skips it. */
    fputs("# software authenticator credentials: rp-id credential-id private-key counter\n",
          file);
    for (size_t i = 0; i < store->count; i++) {
        const struct soft_credential *credential = &store->credentials[i];
        fprintf(file, "%s ", credential->rp_id);
        soft_hex_write(file, credential->id, sizeof credential->id);
        fputc(' ', file);
        soft_hex_write(file, credential->private_key, sizeof credential->private_key);
        /* Cast because uint32_t need not be unsigned long, which %lu expects. */
        fprintf(file, " %lu\n", (unsigned long)credential->counter);
    }
    return 1;
}

enum soft_store_result soft_store_save(const char *path, const struct soft_store *store)
{
    return soft_file_replace(path, write_all, store);
}

enum soft_store_result soft_store_append(const char *path, const struct soft_credential *credential)
{
    struct soft_store store;
    enum soft_store_result result = soft_store_load(path, &store);
    /* A missing file is taken as an empty store, so the first append creates the file. */
    if (result == SOFT_STORE_MISSING)
        result = SOFT_STORE_OK;
    if (result != SOFT_STORE_OK)
        return result;
    /* The whole file is rewritten with the new credential as its last line. */
    result = add(&store, credential) ? soft_store_save(path, &store) : SOFT_STORE_BROKEN;
    soft_store_free(&store);
    return result;
}

void soft_store_free(struct soft_store *store)
{
    /* Resetting both fields keeps the store usable and safe to free again. */
    free(store->credentials);
    store->credentials = NULL;
    store->count = 0;
}
