// The platform library's get-assertion entry point called directly, for the
// results that the assertion module folds into its code 3.
#pragma once

#include "assertion_request.h"
#include "webauthn_platform_api.h"

// The library must be loaded (webauthn_load). Sends what webauthn_assert_get
// would send for the request and frees any assertion.
HRESULT platformResult(const AssertionRequest &request);

// "0x8009..." for failure messages.
std::string hresultText(HRESULT hr);
