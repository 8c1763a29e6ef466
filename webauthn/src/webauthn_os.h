/* What the binding needs from the operating system; one source file per OS. */
#ifndef WEBAUTHN_OS_H
#define WEBAUTHN_OS_H

#include "webauthn_platform.h"

/* Opens the platform WebAuthn library by its name; NULL when it is missing. */
void *webauthn_os_open_library(void);
/* The address of an exported function; NULL when it is not exported. */
void *webauthn_os_find_symbol(void *library, const char *name);
void webauthn_os_close_library(void *library);

/* The window that the key prompt belongs to. */
HWND webauthn_os_parent_window(void);

#endif
