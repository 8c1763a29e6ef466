/* Windows: the system's WebAuthn library and its SDK header. */
#include <windows.h>
#include <webauthn.h>
