/* Assertions from a FIDO2 key on the USB bus, through libfido2. */
#include <fido.h>
#include <pthread.h>

#include "fido2_key.h"
#include "platform_export.h"
#include "platform_key.h"
#include "platform_request.h"

/* Shared by every thread that calls the entry point, so libfido2 is set up only once per process. */
static pthread_once_t fido_started = PTHREAD_ONCE_INIT;

static void start_fido(void)
{
    fido_init(0);
}

/* Runs one request on key state kept in this stack frame, and releases that state whatever result
   the flow returns. */
static HRESULT answer(const struct platform_request *request, PWEBAUTHN_ASSERTION *assertion)
{
    /* fido_init must run before any device call, and pthread_once makes concurrent first requests
       wait for it to finish. */
    pthread_once(&fido_started, start_fido);
    struct fido2_key key;
    fido2_key_init(&key);
    const HRESULT hr = platform_flow_get_assertion(&fido2_key_ops, &key, request, assertion);
    fido2_key_release(&key);
    return hr;
}

WEBAUTHN_EXPORT HRESULT WINAPI WebAuthNAuthenticatorGetAssertion(
    HWND window, LPCWSTR rp_id, PCWEBAUTHN_CLIENT_DATA client_data,
    PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options, PWEBAUTHN_ASSERTION *assertion)
{
    (void)window;
    /* The window handle is not used; answer is passed to platform_get_assertion as the step that
       talks to the keys. */
    return platform_get_assertion(rp_id, client_data, options, assertion, answer);
}
