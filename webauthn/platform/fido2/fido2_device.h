#ifndef FIDO2_DEVICE_H
#define FIDO2_DEVICE_H

#include <fido.h>

#include "webauthn_platform_api.h"

/* Opens the first plugged-in key; NTE_DEVICE_NOT_FOUND when there is none. */
HRESULT fido2_device_open_first(fido_dev_t **device);
void fido2_device_close(fido_dev_t **device);

#endif
