// Whether libfido2 sees a security key on this machine.
#pragma once

#include <fido.h>

inline bool securityKeyPresent()
{
    fido_init(0);
    fido_dev_info_t *keys = fido_dev_info_new(16);
    size_t found = 0;
    const bool listed = fido_dev_info_manifest(keys, 16, &found) == FIDO_OK;
    fido_dev_info_free(&keys, 16);
    return listed && found > 0;
}
