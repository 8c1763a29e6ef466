#ifndef FIDO2_RESULT_H
#define FIDO2_RESULT_H

#include "webauthn_platform_api.h"

/* The platform result for a libfido2 failure of a get-assertion request. */
HRESULT fido2_result(int fido_error, int timed_out);

#endif
