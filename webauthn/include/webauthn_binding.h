/*
 * Run-time binding to the platform WebAuthn library. The application binds
 * once at start-up and releases the library at exit; a missing or unusable
 * library leaves the binding unloaded and every assertion then fails.
 */
#ifndef WEBAUTHN_BINDING_H
#define WEBAUTHN_BINDING_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the binding is ready (also when it already was), 3 when it is not. */
int webauthn_load(void);

/* Releases the library if it was bound; otherwise does nothing. */
void webauthn_unload(void);

/* Non-zero while the binding is ready. */
int webauthn_is_loaded(void);

#ifdef __cplusplus
}
#endif

#endif
