/*
 * Reads time and times condition waits on CLOCK_MONOTONIC, so wall-clock changes don't stretch or
 * cut a touch wait.
 */
#include "soft_clock.h"

#include <time.h>

long long soft_clock_now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void soft_clock_cond_init(pthread_cond_t *cond)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    /* Without this the timed wait would read its deadline on the realtime clock. */
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

void soft_clock_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, long long when_ms)
{
    struct timespec wake = {(time_t)(when_ms / 1000), (long)(when_ms % 1000) * 1000000L};
    pthread_cond_timedwait(cond, mutex, &wake);
}
