/* The software key as the request flow drives it. */
#ifndef SOFT_AUTHENTICATOR_H
#define SOFT_AUTHENTICATOR_H

#include <pthread.h>

#include "platform_key.h"

struct soft_authenticator {
    const char *path; /* the credential file, from the environment */
    pthread_mutex_t lock;
    pthread_cond_t wake; /* signalled on cancel */
    int cancelled;
};

extern const struct platform_key_ops soft_authenticator_ops;

void soft_authenticator_init(struct soft_authenticator *key);
void soft_authenticator_release(struct soft_authenticator *key);

/* A non-negative number of milliseconds from the environment, or -1. */
long soft_environment_ms(const char *name);

#endif
