/*
 * The platform WebAuthn library on Windows: the SDK's own header, so that a
 * library built here has the real entry points and structure layouts, plus
 * names for the results that the request flow tells apart.
 */
#ifndef WEBAUTHN_PLATFORM_API_H
#define WEBAUTHN_PLATFORM_API_H

#include <windows.h>
/* after windows.h, whose types it uses */
#include <webauthn.h>

/* The newest get-assertion options this library understands. */
#define WEBAUTHN_API_VERSION WEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS_VERSION_4

/* Nobody touched the key before the time-out. */
#define E_WEBAUTHN_TIMEOUT HRESULT_FROM_WIN32(ERROR_TIMEOUT)
/* The key cannot verify the user as asked (it wants a PIN). */
#define E_WEBAUTHN_UV_UNAVAILABLE HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)
/* The PIN was wrong. */
#define E_WEBAUTHN_PIN_INVALID SCARD_W_WRONG_CHV
/* Too many wrong PINs in a row: unplug the key and plug it in again. */
#define E_WEBAUTHN_PIN_AUTH_BLOCKED HRESULT_FROM_WIN32(ERROR_DEVICE_REINITIALIZATION_NEEDED)
/* No PIN attempts left. */
#define E_WEBAUTHN_PIN_BLOCKED SCARD_W_CHV_BLOCKED

#endif
