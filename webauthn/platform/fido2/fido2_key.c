/*
 * Implements the key operations that the request flow reaches through fido2_key_ops, for USB FIDO2
 * keys. open_keys lists and opens up to FIDO2_MAX_KEYS devices into key->open. When several are
 * open, choose_key makes them all wait for a touch and shrinks the array to the one that was
 * touched, so describe, pin_retries and get_assertion work on open[0]. cancel may run on another
 * thread; it shares the cancelled flag and the busy device with get_assertion under key->lock, and
 * choose_key checks the flag between passes. fido2_key_init must come first and fido2_key_release
 * last.
 */
#include "fido2_key.h"

#include <string.h>
#include <time.h>

#include "fido2_assertion.h"

/* How long one look at a key waiting for its selection touch may take. */
enum { TOUCH_POLL_MS = 50 };

/* Uses the monotonic clock, so changing the wall-clock time cannot move the touch deadline; for
   example, 12 s and 345678901 ns give 12345. */
static long long now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void fido2_key_init(struct fido2_key *key)
{
    /* Zeroing makes close_all a no-op on a key that never opened anything, and cancelled starts at
       0. */
    memset(key, 0, sizeof *key);
    pthread_mutex_init(&key->lock, NULL);
}

/* Null slots are skipped; fido_dev_free sets the pointer to NULL, so afterwards the slot reads as
   empty. */
static void close_device(fido_dev_t **device)
{
    if (*device == NULL)
        return;
    fido_dev_close(*device);
    fido_dev_free(device);
}

static void close_all(struct fido2_key *key)
{
    for (int i = 0; i < key->count; i++)
        close_device(&key->open[i]);
    key->count = 0;
}

void fido2_key_release(struct fido2_key *key)
{
    close_all(key);
    pthread_mutex_destroy(&key->lock);
}

/* Returns NULL both when allocation fails and when the path cannot be opened, because
   fido_dev_free clears device. */
static fido_dev_t *open_path(const char *path)
{
    fido_dev_t *device = fido_dev_new();
    if (device != NULL && fido_dev_open(device, path) != FIDO_OK)
        fido_dev_free(&device);
    return device;
}

static HRESULT open_keys(void *self, int *count)
{
    struct fido2_key *key = self;
    /* Keys from an earlier call are closed first, so each call starts from an empty list. */
    close_all(key);
    fido_dev_info_t *listed = fido_dev_info_new(FIDO2_MAX_KEYS);
    if (listed == NULL)
        return E_OUTOFMEMORY;
    size_t found = 0;
    /* A failed listing counts as finding no key, and ends in NTE_DEVICE_NOT_FOUND. */
    if (fido_dev_info_manifest(listed, FIDO2_MAX_KEYS, &found) != FIDO_OK)
        found = 0;
    /* Listed keys that fail to open are skipped, so count can be lower than found. */
    for (size_t i = 0; i < found && key->count < FIDO2_MAX_KEYS; i++) {
        fido_dev_t *device = open_path(fido_dev_info_path(fido_dev_info_ptr(listed, i)));
        if (device != NULL)
            key->open[key->count++] = device;
    }
    fido_dev_info_free(&listed, FIDO2_MAX_KEYS);
    *count = key->count;
    return key->count > 0 ? S_OK : NTE_DEVICE_NOT_FOUND;
}

static int is_cancelled(struct fido2_key *key)
{
    pthread_mutex_lock(&key->lock);
    const int cancelled = key->cancelled;
    pthread_mutex_unlock(&key->lock);
    return cancelled;
}

/* Keeps open[chosen] as the only key (none for -1); the others stop
   waiting for a touch. */
static void keep_only(struct fido2_key *key, int chosen)
{
    fido_dev_t *kept = chosen >= 0 ? key->open[chosen] : NULL;
    for (int i = 0; i < key->count; i++) {
        if (i == chosen)
            continue;
        /* Ends the pending touch request, so the other keys stop blinking before they are closed. */
        fido_dev_cancel(key->open[i]);
        close_device(&key->open[i]);
    }
    /* Compacts to one slot. With chosen 2 of 3, the kept handle moves to open[0] and count becomes
       1; with -1, everything is closed and count is 0. */
    memset(key->open, 0, sizeof key->open);
    key->open[0] = kept;
    key->count = kept != NULL;
}

/* Every key blinks for a touch; the first one touched is kept. */
static HRESULT choose_key(void *self, int timeout_ms)
{
    struct fido2_key *key = self;
    int waiting = 0;
    /* Keys that refuse a touch request are closed and the rest are packed to the front in order;
       with 3 keys where the second fails, open[0] and open[1] hold the first and third. */
    for (int i = 0; i < key->count; i++) {
        if (fido_dev_get_touch_begin(key->open[i]) == FIDO_OK)
            key->open[waiting++] = key->open[i];
        else
            close_device(&key->open[i]);
    }
    /* Clears the unused tail slots, so close_all and keep_only never see a stale handle. */
    for (int i = waiting; i < key->count; i++)
        key->open[i] = NULL;
    key->count = waiting;
    if (waiting == 0)
        return E_FAIL;

    /* The deadline is checked only after a full pass, and each key may wait TOUCH_POLL_MS, so with
       4 keys one pass takes up to about 200 ms beyond the timeout. */
    const long long deadline = now_ms() + timeout_ms;
    while (!is_cancelled(key)) {
        for (int i = 0; i < key->count; i++) {
            int touched = 0;
            if (fido_dev_get_touch_status(key->open[i], &touched, TOUCH_POLL_MS) == FIDO_OK &&
                touched) {
                /* The first touched key found in a pass wins; keys later in the array are
                   cancelled even if touched at the same time. */
                keep_only(key, i);
                return S_OK;
            }
        }
        if (now_ms() >= deadline) {
            keep_only(key, -1);
            return E_WEBAUTHN_TIMEOUT;
        }
    }
    keep_only(key, -1);
    return NTE_USER_CANCELLED;
}

/* Reads open[0], which holds the chosen key after choose_key or the single key when only one was
   opened. */
static void describe(void *self, struct platform_key_info *info)
{
    const struct fido2_key *key = self;
    info->has_pin = fido_dev_has_pin(key->open[0]);
    info->has_builtin_uv = fido_dev_has_uv(key->open[0]);
}

static int pin_retries(void *self)
{
    struct fido2_key *key = self;
    int retries = -1;
    if (fido_dev_get_retry_count(key->open[0], &retries) != FIDO_OK)
        return -1;
    return retries;
}

static int waits_for_touch(void *self)
{
    (void)self;
    return 1; /* a USB key always wants its user present */
}

static HRESULT get_assertion(void *self, const struct platform_request *request, const char *pin,
                             int timeout_ms, PWEBAUTHN_ASSERTION *assertion)
{
    struct fido2_key *key = self;
    fido_dev_t *device = key->open[0];
    /* busy is set under the lock only if no cancel came first, so a cancel either stops the
       request here or finds busy and interrupts the device call. */
    pthread_mutex_lock(&key->lock);
    const int cancelled = key->cancelled;
    if (!cancelled)
        key->busy = device;
    pthread_mutex_unlock(&key->lock);
    if (cancelled)
        return NTE_USER_CANCELLED;

    fido_dev_set_timeout(device, timeout_ms);
    const HRESULT hr = fido2_assertion_get(device, request, pin, timeout_ms, assertion);

    pthread_mutex_lock(&key->lock);
    /* Cleared so that a later cancel does not reach a device whose request has ended. */
    key->busy = NULL;
    pthread_mutex_unlock(&key->lock);
    return hr;
}

static void cancel(void *self)
{
    struct fido2_key *key = self;
    pthread_mutex_lock(&key->lock);
    /* Set even when nothing is running, so a get_assertion that has not started returns
       NTE_USER_CANCELLED and choose_key stops after its current pass. */
    key->cancelled = 1;
    if (key->busy != NULL)
        fido_dev_cancel(key->busy);
    pthread_mutex_unlock(&key->lock);
}

/* Positional initializer: the entries must stay in the field order of platform_key_ops. */
const struct platform_key_ops fido2_key_ops = {
    open_keys, choose_key, describe, pin_retries, waits_for_touch, get_assertion, cancel,
};
