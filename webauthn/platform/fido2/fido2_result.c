#include "fido2_result.h"

#include <fido.h>

HRESULT fido2_result(int fido_error, int timed_out)
{
    switch (fido_error) {
    case FIDO_OK:
        return S_OK;
    case FIDO_ERR_NO_CREDENTIALS:
        return NTE_NOT_FOUND;
    case FIDO_ERR_ACTION_TIMEOUT:
    case FIDO_ERR_USER_ACTION_TIMEOUT:
        return E_WEBAUTHN_TIMEOUT;
    case FIDO_ERR_OPERATION_DENIED:
    case FIDO_ERR_KEEPALIVE_CANCEL:
    case FIDO_ERR_NOT_ALLOWED:
        return NTE_USER_CANCELLED;
    /* The key wants its PIN (or cannot verify as asked): the request flow
       asks the user for the PIN when the key has one. */
    case FIDO_ERR_PIN_REQUIRED:
    case FIDO_ERR_PIN_NOT_SET:
    case FIDO_ERR_UV_BLOCKED:
    case FIDO_ERR_UV_INVALID:
    case FIDO_ERR_UNSUPPORTED_OPTION:
        return E_WEBAUTHN_UV_UNAVAILABLE;
    case FIDO_ERR_PIN_INVALID:
        return E_WEBAUTHN_PIN_INVALID;
    case FIDO_ERR_PIN_AUTH_BLOCKED:
        return E_WEBAUTHN_PIN_AUTH_BLOCKED;
    case FIDO_ERR_PIN_BLOCKED:
        return E_WEBAUTHN_PIN_BLOCKED;
    case FIDO_ERR_RX:
        /* libfido2 gives up reading when the request's time runs out. */
        return timed_out ? E_WEBAUTHN_TIMEOUT : E_FAIL;
    default:
        return E_FAIL;
    }
}
