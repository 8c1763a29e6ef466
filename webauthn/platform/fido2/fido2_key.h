/* USB FIDO2 keys through libfido2, as the request flow drives them. */
#ifndef FIDO2_KEY_H
#define FIDO2_KEY_H

#include <fido.h>
#include <pthread.h>

#include "platform_key.h"

enum { FIDO2_MAX_KEYS = 16 };

struct fido2_key {
    fido_dev_t *open[FIDO2_MAX_KEYS]; /* the keys found; after choosing, only the chosen one */
    int count;
    pthread_mutex_t lock;     /* guards the two fields below */
    fido_dev_t *busy;         /* the key in a running get-assertion, for cancel */
    int cancelled;
};

extern const struct platform_key_ops fido2_key_ops;

void fido2_key_init(struct fido2_key *key);
void fido2_key_release(struct fido2_key *key);

#endif
