// The hardware build of libwebauthn.so (LD_LIBRARY_PATH points at it) on a
// machine without a security key and without a display: the binding loads it
// and a request ends at once with the library's no-device result, as no one
// could be asked to insert a key.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "assertion_request.h"
#include "fido2_key_presence.h"
#include "webauthn_binding.h"
#include "webauthn_platform_api.h"

namespace {

TEST(Fido2Platform, WithoutKeyFailsWithNoDeviceResult)
{
    if (securityKeyPresent())
        GTEST_SKIP() << "a security key is plugged in; this test needs a machine without one";

    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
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
