// The hardware build of libwebauthn.so (LD_LIBRARY_PATH points at it) on a
// machine without a security key: the binding loads it and a request ends at
// once with the library's no-device result.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fido.h>

#include "assertion_request.h"
#include "webauthn_binding.h"
#include "webauthn_platform_api.h"

namespace {

bool securityKeyPresent()
{
    fido_init(0);
    fido_dev_info_t *keys = fido_dev_info_new(16);
    size_t found = 0;
    const bool listed = fido_dev_info_manifest(keys, 16, &found) == FIDO_OK;
    fido_dev_info_free(&keys, 16);
    return listed && found > 0;
}

TEST(Fido2Platform, WithoutKeyFailsWithNoDeviceResult)
{
    if (securityKeyPresent())
        GTEST_SKIP() << "a security key is plugged in; this test needs a machine without one";

    ASSERT_EQ(0, webauthn_load());
    void *library = dlopen("libwebauthn.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(nullptr, library);
    auto get_assertion = reinterpret_cast<decltype(&WebAuthNAuthenticatorGetAssertion)>(
        dlsym(library, "WebAuthNAuthenticatorGetAssertion"));
    ASSERT_NE(nullptr, get_assertion);

    static const char text[] = "{ \"challenge\": \"x\", \"origin\": \"https://localhost\", "
                               "\"type\": \"webauthn.get\" }";
    WEBAUTHN_CLIENT_DATA client_data{1, sizeof text - 1,
                                     reinterpret_cast<PBYTE>(const_cast<char *>(text)),
                                     WEBAUTHN_HASH_ALGORITHM_SHA_256};
    WEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS options{};
    options.dwVersion = 4;
    options.dwTimeoutMilliseconds = 60000;
    PWEBAUTHN_ASSERTION assertion = nullptr;
    EXPECT_EQ(NTE_DEVICE_NOT_FOUND,
              get_assertion(nullptr, L"localhost", &client_data, &options, &assertion));
    EXPECT_EQ(nullptr, assertion);
    dlclose(library);

    AssertionRequest r;
    AssertionOutput out;
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out));
    webauthn_unload();
}

}  // namespace
