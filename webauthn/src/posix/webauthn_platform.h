/* Systems without a platform WebAuthn library load the project's own. */
#include "webauthn_platform_api.h"
