/* The software key behind the request flow: a PIN kept beside the credential
   file, a touch that comes after a delay or when a file appears, and the
   failures asked for through the environment. */
#include "soft_authenticator.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "soft_clock.h"
#include "soft_environment.h"
#include "soft_pin.h"
#include "soft_sign.h"

/* How often the key looks for the touch file. */
enum { TOUCH_FILE_POLL_MS = 50 };

/* Wrong PINs in a row, counted while the library is loaded: unloading it is
   unplugging the key. Counted for one credential file at a time. */
static pthread_mutex_t pin_lock = PTHREAD_MUTEX_INITIALIZER;
static char counted_for[PATH_MAX]; /* no heap: nothing to free when the library goes */
static unsigned wrong_in_a_row;

long soft_environment_ms(const char *name)
{
    const char *text = getenv(name);
    if (text == NULL || text[0] == '\0')
        return -1;
    char *end = NULL;
    errno = 0;
    const long value = strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= 0 ? value : -1;
}

static int failure_is(const char *mode)
{
    const char *asked = getenv(SOFT_ENV_FAIL);
    return asked != NULL && strcmp(asked, mode) == 0;
}

void soft_authenticator_init(struct soft_authenticator *key)
{
    memset(key, 0, sizeof *key);
    pthread_mutex_init(&key->lock, NULL);
    soft_clock_cond_init(&key->wake);
}

void soft_authenticator_release(struct soft_authenticator *key)
{
    pthread_cond_destroy(&key->wake);
    pthread_mutex_destroy(&key->lock);
}

static HRESULT open_key(void *self, int *count)
{
    struct soft_authenticator *key = self;
    *count = 0;
    key->path = getenv(SOFT_ENV_FILE);
    if (failure_is("no-device") || key->path == NULL || key->path[0] == '\0' ||
        access(key->path, F_OK) != 0)
        return NTE_DEVICE_NOT_FOUND;
    *count = 1;
    return S_OK;
}

static HRESULT choose_key(void *self, int timeout_ms)
{
    (void)self, (void)timeout_ms;
    return S_OK; /* there is only ever one software key */
}

/* A key with a PIN verifies the user only with it; one without verifies the
   user by itself, as a key with a fingerprint reader would. */
static void describe(void *self, struct platform_key_info *info)
{
    struct soft_authenticator *key = self;
    struct soft_pin pin;
    info->has_pin = soft_pin_load(key->path, &pin) == SOFT_STORE_OK;
    info->has_builtin_uv = !info->has_pin;
}

static int pin_retries(void *self)
{
    struct soft_authenticator *key = self;
    struct soft_pin pin;
    return soft_pin_load(key->path, &pin) == SOFT_STORE_OK ? (int)pin.retries : -1;
}

static int waits_for_touch(void *self)
{
    (void)self;
    const char *touch_file = getenv(SOFT_ENV_TOUCH_FILE);
    return soft_environment_ms(SOFT_ENV_TOUCH_DELAY_MS) > 0 ||
           (touch_file != NULL && touch_file[0] != '\0') || failure_is("timeout");
}

static HRESULT pin_verdict(const char *path, struct soft_pin *pin, int right)
{
    if (right) {
        pin->retries = SOFT_PIN_RETRIES_MAX;
        wrong_in_a_row = 0;
    } else {
        pin->retries--;
        wrong_in_a_row++;
    }
    if (soft_pin_save(path, pin) != SOFT_STORE_OK)
        return E_FAIL;
    if (right)
        return S_OK;
    if (pin->retries == 0)
        return E_WEBAUTHN_PIN_BLOCKED;
    return wrong_in_a_row >= SOFT_PIN_WRONG_IN_A_ROW_MAX ? E_WEBAUTHN_PIN_AUTH_BLOCKED
                                                         : E_WEBAUTHN_PIN_INVALID;
}

/* As a FIDO2 key does: every wrong PIN costs an attempt, none left locks the
   key, three in a row want it plugged in again; a right PIN restores them. */
static HRESULT check_pin(const char *path, const char *text)
{
    pthread_mutex_lock(&pin_lock);
    if (strncmp(counted_for, path, sizeof counted_for - 1) != 0) {
        snprintf(counted_for, sizeof counted_for, "%s", path);
        wrong_in_a_row = 0;
    }
    struct soft_pin pin;
    HRESULT hr = E_FAIL;
    if (soft_pin_load(path, &pin) != SOFT_STORE_OK)
        hr = E_FAIL;
    else if (pin.retries == 0)
        hr = E_WEBAUTHN_PIN_BLOCKED;
    else if (wrong_in_a_row >= SOFT_PIN_WRONG_IN_A_ROW_MAX)
        hr = E_WEBAUTHN_PIN_AUTH_BLOCKED;
    else
        hr = pin_verdict(path, &pin, soft_pin_matches(&pin, text));
    pthread_mutex_unlock(&pin_lock);
    return hr;
}

static long long earliest(long long a, long long b)
{
    return a < b ? a : b;
}

/* The touch comes after the delay, or when the touch file appears; with
   FAIL=timeout it never comes. Cancel ends the wait at once. */
static HRESULT wait_for_touch(struct soft_authenticator *key, int timeout_ms)
{
    if (!waits_for_touch(key))
        return S_OK;
    const int never = failure_is("timeout");
    const long delay = soft_environment_ms(SOFT_ENV_TOUCH_DELAY_MS);
    const char *touch_file = never ? NULL : getenv(SOFT_ENV_TOUCH_FILE);
    if (touch_file != NULL && touch_file[0] == '\0')
        touch_file = NULL;
    const long long started = soft_clock_now_ms(), deadline = started + timeout_ms;
    const long long touched_at = !never && delay > 0 ? started + delay : LLONG_MAX;

    HRESULT hr;
    pthread_mutex_lock(&key->lock);
    for (;;) {
        const long long now = soft_clock_now_ms();
        if (key->cancelled)
            hr = NTE_USER_CANCELLED;
        else if (now >= touched_at || (touch_file != NULL && unlink(touch_file) == 0))
            hr = S_OK;
        else if (now >= deadline)
            hr = E_WEBAUTHN_TIMEOUT;
        else {
            const long long next_look = touch_file != NULL ? now + TOUCH_FILE_POLL_MS : LLONG_MAX;
            soft_clock_wait_until(&key->wake, &key->lock,
                                  earliest(deadline, earliest(touched_at, next_look)));
            continue;
        }
        break;
    }
    pthread_mutex_unlock(&key->lock);
    return hr;
}

static HRESULT get_assertion(void *self, const struct platform_request *request, const char *pin,
                             int timeout_ms, PWEBAUTHN_ASSERTION *assertion)
{
    struct soft_authenticator *key = self;
    if (failure_is("cancel"))
        return NTE_USER_CANCELLED;
    const char *mode = getenv(SOFT_ENV_FAIL);
    if (mode != NULL && mode[0] != '\0' && !failure_is("timeout"))
        return E_FAIL;

    int verified = 0;
    if (pin != NULL) {
        const HRESULT hr = check_pin(key->path, pin);
        if (hr != S_OK)
            return hr;
        verified = 1;
    } else if (request->user_verification == WEBAUTHN_USER_VERIFICATION_REQUIREMENT_REQUIRED) {
        struct platform_key_info info;
        describe(key, &info);
        if (!info.has_builtin_uv)
            return E_WEBAUTHN_UV_UNAVAILABLE; /* the key wants its PIN */
        verified = 1;
    }
    const HRESULT touched = wait_for_touch(key, timeout_ms);
    if (touched != S_OK)
        return touched;
    return soft_sign_with_stored_key(key->path, request, verified, assertion);
}

static void cancel(void *self)
{
    struct soft_authenticator *key = self;
    pthread_mutex_lock(&key->lock);
    key->cancelled = 1;
    pthread_cond_broadcast(&key->wake);
    pthread_mutex_unlock(&key->lock);
}

const struct platform_key_ops soft_authenticator_ops = {
    open_key, choose_key, describe, pin_retries, waits_for_touch, get_assertion, cancel,
};
