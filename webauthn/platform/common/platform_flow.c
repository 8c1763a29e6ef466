#define _GNU_SOURCE /* pipe2, explicit_bzero */
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform_key.h"
#include "platform_prompt.h"

enum {
    /* How often the flow looks for a key while it asks the user to insert one. */
    KEY_POLL_MS = 250,
    /* A key still busy this long after the request's time ran out is cancelled. */
    KEY_GRACE_MS = 5000,
    /* The longest single wait; longer ones loop. */
    WAIT_SLICE_MS = 60000
};

struct flow {
    const struct platform_key_ops *ops;
    void *key;
    const struct platform_request *request;
    long long deadline;
    struct platform_prompt prompt;
};

static long long now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int until(long long deadline)
{
    const long long left = deadline - now_ms();
    return left <= 0 ? 0 : left > WAIT_SLICE_MS ? WAIT_SLICE_MS : (int)left;
}

static int remaining_ms(const struct flow *flow)
{
    const long long left = flow->deadline - now_ms();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : (int)left;
}

static int show(struct flow *flow, enum prompt_command_kind kind)
{
    const struct prompt_command command = {kind, -1, 0};
    return platform_prompt_show(&flow->prompt, &command);
}

/* Without a prompt no one can be told to insert a key: then a missing key
   ends the request at once. */
static HRESULT wait_for_key(struct flow *flow, int *count)
{
    int told = 0;
    for (;;) {
        const HRESULT hr = flow->ops->open(flow->key, count);
        if (hr != NTE_DEVICE_NOT_FOUND)
            return hr;
        if (!told && !show(flow, PROMPT_COMMAND_INSERT))
            return NTE_DEVICE_NOT_FOUND;
        told = 1;
        const int left = remaining_ms(flow);
        if (left == 0)
            return E_WEBAUTHN_TIMEOUT;
        switch (platform_prompt_wait(&flow->prompt, left < KEY_POLL_MS ? left : KEY_POLL_MS, -1,
                                     NULL, 0)) {
        case PLATFORM_PROMPT_CANCEL:
            return NTE_USER_CANCELLED;
        case PLATFORM_PROMPT_ENDED:
            return NTE_DEVICE_NOT_FOUND;
        default:
            break;
        }
    }
}

enum key_step { STEP_CHOOSE, STEP_ASSERT };

struct key_call {
    struct flow *flow;
    enum key_step step;
    const char *pin;
    int timeout_ms;
    PWEBAUTHN_ASSERTION assertion;
    HRESULT hr;
    int done[2]; /* written once the step has ended */
};

static void *run_key_step(void *argument)
{
    struct key_call *call = argument;
    const struct flow *flow = call->flow;
    if (call->step == STEP_CHOOSE)
        call->hr = flow->ops->choose(flow->key, call->timeout_ms);
    else
        call->hr = flow->ops->get_assertion(flow->key, flow->request, call->pin, call->timeout_ms,
                                            &call->assertion);
    const char done = 1;
    while (write(call->done[1], &done, 1) < 0)
        ;
    return NULL;
}

/* Waits for the key's step while watching the prompt: Cancel cancels the
   key, and so does a key that overruns the request's time. */
static int watch_key_step(struct flow *flow, struct key_call *call)
{
    const long long give_up = flow->deadline + KEY_GRACE_MS;
    int cancelled = 0, overran = 0;
    for (;;) {
        const enum platform_prompt_event event = platform_prompt_wait(
            &flow->prompt, overran ? WAIT_SLICE_MS : until(give_up), call->done[0], NULL, 0);
        if (event == PLATFORM_PROMPT_OTHER_READY)
            return cancelled;
        if (event == PLATFORM_PROMPT_CANCEL && !cancelled) {
            cancelled = 1;
            flow->ops->cancel(flow->key);
        } else if (event == PLATFORM_PROMPT_NOTHING && !overran && now_ms() >= give_up) {
            overran = 1;
            flow->ops->cancel(flow->key);
        }
    }
}

/* Runs one blocking step of the key on a thread of its own, so that the
   user can cancel it from the prompt. */
static HRESULT call_key(struct flow *flow, struct key_call *call, int waits_for_touch)
{
    if (waits_for_touch)
        show(flow, PROMPT_COMMAND_TOUCH);
    call->flow = flow;
    call->assertion = NULL;
    call->timeout_ms = remaining_ms(flow);
    if (call->timeout_ms == 0)
        return E_WEBAUTHN_TIMEOUT;
    if (pipe2(call->done, O_CLOEXEC) != 0)
        return E_FAIL;
    pthread_t thread;
    int cancelled = 0;
    if (pthread_create(&thread, NULL, run_key_step, call) == 0) {
        cancelled = watch_key_step(flow, call);
        pthread_join(thread, NULL);
    } else {
        call->hr = E_OUTOFMEMORY;
    }
    close(call->done[0]);
    close(call->done[1]);
    if (!cancelled)
        return call->hr;
    WebAuthNFreeAssertion(call->assertion);
    call->assertion = NULL;
    return NTE_USER_CANCELLED;
}

static HRESULT ask_pin(struct flow *flow, int retries, int wrong, char *pin, size_t size)
{
    const struct prompt_command command = {PROMPT_COMMAND_PIN, retries, wrong};
    if (!platform_prompt_show(&flow->prompt, &command))
        return E_WEBAUTHN_UV_UNAVAILABLE;
    for (;;) {
        const int left = remaining_ms(flow);
        if (left == 0)
            return E_WEBAUTHN_TIMEOUT;
        switch (platform_prompt_wait(&flow->prompt, left, -1, pin, size)) {
        case PLATFORM_PROMPT_PIN:
            return S_OK;
        case PLATFORM_PROMPT_NOTHING:
            break;
        default: /* Cancel, or the prompt is gone */
            return NTE_USER_CANCELLED;
        }
    }
}

static HRESULT assert_once(struct flow *flow, const char *pin, PWEBAUTHN_ASSERTION *assertion)
{
    struct key_call call;
    memset(&call, 0, sizeof call);
    call.step = STEP_ASSERT;
    call.pin = pin;
    const HRESULT hr = call_key(flow, &call, flow->ops->waits_for_touch(flow->key));
    *assertion = call.assertion;
    return hr;
}

/* The key is asked without a PIN first, unless it can only verify the user
   with its PIN and verification is required. A wrong PIN is asked again. */
static HRESULT verify_and_assert(struct flow *flow, PWEBAUTHN_ASSERTION *assertion)
{
    struct platform_key_info info = {0, 0};
    flow->ops->describe(flow->key, &info);
    int use_pin = flow->request->user_verification ==
                      WEBAUTHN_USER_VERIFICATION_REQUIREMENT_REQUIRED &&
                  info.has_pin && !info.has_builtin_uv;
    int wrong = 0;
    char pin[PROMPT_PIN_MAX + 1];
    HRESULT hr;
    for (;;) {
        if (use_pin) {
            const int retries = flow->ops->pin_retries(flow->key);
            hr = retries == 0 ? E_WEBAUTHN_PIN_BLOCKED
                              : ask_pin(flow, retries, wrong, pin, sizeof pin);
            if (hr != S_OK)
                break;
        }
        hr = assert_once(flow, use_pin ? pin : NULL, assertion);
        explicit_bzero(pin, sizeof pin);
        if (use_pin && hr == E_WEBAUTHN_PIN_INVALID) {
            wrong = 1;
        } else if (!use_pin && hr == E_WEBAUTHN_UV_UNAVAILABLE && info.has_pin) {
            use_pin = 1;
        } else {
            break;
        }
    }
    explicit_bzero(pin, sizeof pin);
    return hr;
}

/* A blocked PIN ends the request; the prompt says why and what to do until
   the user closes it. */
static void explain(struct flow *flow, HRESULT hr)
{
    const enum prompt_command_kind kind =
        hr == E_WEBAUTHN_PIN_AUTH_BLOCKED ? PROMPT_COMMAND_PIN_AUTH_BLOCKED
        : hr == E_WEBAUTHN_PIN_BLOCKED    ? PROMPT_COMMAND_PIN_BLOCKED
                                          : PROMPT_COMMAND_UNKNOWN;
    if (kind == PROMPT_COMMAND_UNKNOWN || !show(flow, kind))
        return;
    const long long closes = now_ms() + flow->request->timeout_ms;
    while (platform_prompt_wait(&flow->prompt, until(closes), -1, NULL, 0) ==
               PLATFORM_PROMPT_NOTHING &&
           now_ms() < closes)
        ;
}

HRESULT platform_flow_get_assertion(const struct platform_key_ops *ops, void *key,
                                    const struct platform_request *request,
                                    PWEBAUTHN_ASSERTION *assertion)
{
    struct flow flow = {ops, key, request, now_ms() + request->timeout_ms, {0}};
    platform_prompt_init(&flow.prompt);
    *assertion = NULL;

    int count = 0;
    HRESULT hr = wait_for_key(&flow, &count);
    if (hr == S_OK && count > 1) {
        struct key_call call;
        memset(&call, 0, sizeof call);
        call.step = STEP_CHOOSE;
        hr = call_key(&flow, &call, 1);
    }
    if (hr == S_OK)
        hr = verify_and_assert(&flow, assertion);
    explain(&flow, hr);
    platform_prompt_close(&flow.prompt);
    return hr;
}
