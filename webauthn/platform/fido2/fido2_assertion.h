#ifndef FIDO2_ASSERTION_H
#define FIDO2_ASSERTION_H

#include <fido.h>

#include "platform_request.h"

/* One get-assertion on an open key, with the PIN when pin is not NULL. */
HRESULT fido2_assertion_get(fido_dev_t *device, const struct platform_request *request,
                            const char *pin, int timeout_ms, PWEBAUTHN_ASSERTION *assertion);

#endif
