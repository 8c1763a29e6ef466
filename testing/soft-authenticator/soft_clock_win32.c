/* winpthreads times condition waits by the wall clock only, so the wait is
   given as a span from now instead of a monotonic deadline. */
#include "soft_clock.h"

#include <windows.h>

long long soft_clock_now_ms(void)
{
    return (long long)GetTickCount64();
}

void soft_clock_cond_init(pthread_cond_t *cond)
{
    pthread_cond_init(cond, NULL);
}

void soft_clock_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, long long when_ms)
{
    long long span = when_ms - soft_clock_now_ms();
    if (span < 0)
        span = 0;
    struct timespec wait = {(time_t)(span / 1000), (long)(span % 1000) * 1000000L};
    pthread_cond_timedwait_relative_np(cond, mutex, &wait);
}
