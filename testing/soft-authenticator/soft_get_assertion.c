/* The software key's platform library: every request is traced, its time-out
   capped when the environment asks, and run through the common request flow. */
#include <stdio.h>
#include <stdlib.h>

#include "platform_export.h"
#include "platform_key.h"
#include "platform_request.h"
#include "soft_authenticator.h"
#include "soft_environment.h"

static void trace(const struct platform_request *request)
{
    const char *path = getenv(SOFT_ENV_TRACE);
    FILE *file = path != NULL ? fopen(path, "a") : NULL;
    if (file == NULL)
        return;
    fprintf(file, "rp=%s uv=%lu timeout=%lu allow=", request->rp_id,
            (unsigned long)request->user_verification, (unsigned long)request->timeout_ms);
    for (DWORD i = 0; i < request->allowed_count; i++) {
        if (i > 0)
            fputc(',', file);
        for (DWORD b = 0; b < request->allowed[i].cbId; b++)
            fprintf(file, "%02x", request->allowed[i].pbId[b]);
    }
    fputc('\n', file);
    fclose(file);
}

static HRESULT answer(const struct platform_request *request, PWEBAUTHN_ASSERTION *assertion)
{
    trace(request);
    struct platform_request capped = *request;
    const long cap = soft_environment_ms(SOFT_ENV_TIMEOUT_MS);
    if (cap >= 0 && (DWORD)cap < capped.timeout_ms)
        capped.timeout_ms = (DWORD)cap;

    struct soft_authenticator key;
    soft_authenticator_init(&key);
    const HRESULT hr = platform_flow_get_assertion(&soft_authenticator_ops, &key, &capped, assertion);
    soft_authenticator_release(&key);
    return hr;
}

WEBAUTHN_EXPORT HRESULT WINAPI WebAuthNAuthenticatorGetAssertion(
    HWND window, LPCWSTR rp_id, PCWEBAUTHN_CLIENT_DATA client_data,
    PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options, PWEBAUTHN_ASSERTION *assertion)
{
    (void)window;
    return platform_get_assertion(rp_id, client_data, options, assertion, answer);
}
