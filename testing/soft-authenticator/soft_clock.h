/* The touch wait's clock: a monotonic time in milliseconds and a wait on a
   condition until such a time (or until it is signalled). */
#ifndef SOFT_CLOCK_H
#define SOFT_CLOCK_H

#include <pthread.h>

long long soft_clock_now_ms(void);
/* A condition whose waits soft_clock_wait_until can time. */
void soft_clock_cond_init(pthread_cond_t *cond);
/* Waits on cond (mutex held) until when_ms at the latest. */
void soft_clock_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, long long when_ms);

#endif
