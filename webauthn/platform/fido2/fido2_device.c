/*
 * Opens the first key that libfido2 lists, looking at no more than 16. fido2_device_close closes
 * and frees it. On failure *device is left NULL, because fido_dev_free clears it.
 */
#include "fido2_device.h"

/* Room for up to 16 listed keys; only the first is opened. */
enum { MAX_KEYS = 16 };

static HRESULT open_path(const char *path, fido_dev_t **device)
{
    *device = fido_dev_new();
    if (*device == NULL)
        return E_OUTOFMEMORY;
    if (fido_dev_open(*device, path) != FIDO_OK) {
        fido_dev_free(device);
        return NTE_DEVICE_NOT_FOUND;
    }
    return S_OK;
}

HRESULT fido2_device_open_first(fido_dev_t **device)
{
    *device = NULL;
    fido_dev_info_t *keys = fido_dev_info_new(MAX_KEYS);
    if (keys == NULL)
        return E_OUTOFMEMORY;
    size_t found = 0;
    HRESULT hr = NTE_DEVICE_NOT_FOUND;
    /* A failed listing and an empty one both give NTE_DEVICE_NOT_FOUND. */
    if (fido_dev_info_manifest(keys, MAX_KEYS, &found) == FIDO_OK && found > 0)
        hr = open_path(fido_dev_info_path(fido_dev_info_ptr(keys, 0)), device);
    fido_dev_info_free(&keys, MAX_KEYS);
    return hr;
}

void fido2_device_close(fido_dev_t **device)
{
    /* NULL is accepted, so closing twice does nothing. */
    if (*device == NULL)
        return;
    fido_dev_close(*device);
    fido_dev_free(device);
}
