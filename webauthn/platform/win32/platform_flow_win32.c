/* The request against one kind of key on Windows: the system shows its own
   prompts, so the library asks nobody and answers at once from the key. A key
   that wants its PIN therefore ends the request with E_WEBAUTHN_UV_UNAVAILABLE. */
#include "platform_key.h"

HRESULT platform_flow_get_assertion(const struct platform_key_ops *ops, void *key,
                                    const struct platform_request *request,
                                    PWEBAUTHN_ASSERTION *assertion)
{
    int count = 0;
    HRESULT hr = ops->open(key, &count);
    if (hr == S_OK && count > 1)
        hr = ops->choose(key, (int)request->timeout_ms);
    if (hr != S_OK)
        return hr;
    return ops->get_assertion(key, request, NULL, (int)request->timeout_ms, assertion);
}
