/*
 * One kind of authenticator as the request flow drives it. Each build of the
 * library (USB keys through libfido2, the software key) fills this table; the
 * flow around it (waiting for a key, the prompts, the PIN) is the same for all.
 * Every function gets the build's own key object.
 */
#ifndef PLATFORM_KEY_H
#define PLATFORM_KEY_H

#include "platform_request.h"

struct platform_key_info {
    int has_pin;        /* a PIN is set: the key can verify the user with it */
    int has_builtin_uv; /* the key verifies the user by itself (e.g. a fingerprint) */
};

struct platform_key_ops {
    /* Opens the plugged-in keys without waiting: S_OK with *count >= 1, or
       NTE_DEVICE_NOT_FOUND when none is plugged in. */
    HRESULT (*open)(void *key, int *count);
    /* With several keys open: waits up to timeout_ms for the user to touch
       one, keeps that one and lets the others go. */
    HRESULT (*choose)(void *key, int timeout_ms);
    void (*describe)(void *key, struct platform_key_info *info);
    /* PIN attempts left before the key locks; -1 when unknown. */
    int (*pin_retries)(void *key);
    /* Non-zero when get_assertion waits for the user's touch. */
    int (*waits_for_touch)(void *key);
    /* One assertion from the chosen key, with the PIN when pin is not NULL
       (and then without the key's built-in verification), waiting at most
       timeout_ms. The PIN results are E_WEBAUTHN_UV_UNAVAILABLE (the key
       wants the PIN), E_WEBAUTHN_PIN_INVALID, E_WEBAUTHN_PIN_AUTH_BLOCKED and
       E_WEBAUTHN_PIN_BLOCKED. */
    HRESULT (*get_assertion)(void *key, const struct platform_request *request, const char *pin,
                             int timeout_ms, PWEBAUTHN_ASSERTION *assertion);
    /* Ends a running choose or get_assertion early; called from another thread. */
    void (*cancel)(void *key);
};

/* The whole request against one kind of key: waits for a key ("Insert your
   security key"), lets the user pick one of several by touch, asks for the
   PIN when the key needs it, shows "Touch your security key" while it waits,
   and turns Cancel into NTE_USER_CANCELLED. Request time-out: E_WEBAUTHN_TIMEOUT. */
HRESULT platform_flow_get_assertion(const struct platform_key_ops *ops, void *key,
                                    const struct platform_request *request,
                                    PWEBAUTHN_ASSERTION *assertion);

#endif
