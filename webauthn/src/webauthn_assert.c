/*
 * Keeps the credential IDs allowed for an assertion as a singly linked list whose head node is
 * allocated by webauthn_assert_init and stays empty (len 0) until the first ID is added.
 * webauthn_assert_add_credential stores a private copy of each ID.
 * webauthn_assert_clear_credentials frees the whole list. webauthn_assert_get later reads the list
 * and skips nodes with len 0.
 */
#include "webauthn_assert.h"

#include <stdlib.h>
#include <string.h>

int webauthn_assert_init(webauthn_assert *request)
{
    if (request == NULL)
        return WEBAUTHN_INVALID_ARGUMENT;

    memset(request, 0, sizeof *request);
    /* The empty head is allocated here, so a failed init leaves credentials NULL and later calls
       on this request fail with WEBAUTHN_INVALID_ARGUMENT. */
    request->credentials = calloc(1, sizeof *request->credentials);
    if (request->credentials == NULL)
        return WEBAUTHN_NO_MEMORY;
    request->version = WEBAUTHN_ASSERT_VERSION;
    request->timeout_ms = WEBAUTHN_ASSERT_DEFAULT_TIMEOUT_MS;
    request->user_verification = UV_DEFAULT;
    return WEBAUTHN_OK;
}

static webauthn_credential *list_tail(webauthn_credential *node)
{
    while (node->next != NULL)
        node = node->next;
    return node;
}

int webauthn_assert_add_credential(webauthn_assert *request, const webauthn_buffer *credential)
{
    if (request == NULL || request->credentials == NULL || credential == NULL ||
        credential->data == NULL || credential->len == 0)
        return WEBAUTHN_INVALID_ARGUMENT;
    if (request->version != WEBAUTHN_ASSERT_VERSION)
        return WEBAUTHN_BAD_VERSION;

    unsigned char *copy = malloc(credential->len);
    if (copy == NULL)
        return WEBAUTHN_NO_MEMORY;
    memcpy(copy, credential->data, credential->len);

    webauthn_credential *node = request->credentials;
    /* Adding A then B fills the head with A and then appends a new node for B at the tail.
       Duplicates are not checked, so adding A twice gives two entries. */
    if (node->len != 0) {
        webauthn_credential *appended = calloc(1, sizeof *appended);
        if (appended == NULL) {
            free(copy);
            return WEBAUTHN_NO_MEMORY;
        }
        list_tail(node)->next = appended;
        node = appended;
    }
    node->len = credential->len;
    node->data = copy;
    return WEBAUTHN_OK;
}

int webauthn_assert_clear_credentials(webauthn_assert *request)
{
    if (request == NULL)
        return WEBAUTHN_INVALID_ARGUMENT;

    webauthn_credential *node = request->credentials;
    while (node != NULL) {
        webauthn_credential *next = node->next;
        free(node->data);
        /* The head is freed too, so credentials stays NULL and adding fails until the request is
           initialised again. */
        free(node);
        node = next;
    }
    request->credentials = NULL;
    return WEBAUTHN_OK;
}
