// The binding's life with a usable library: the software build of
// libwebauthn.so on LD_LIBRARY_PATH, or its webauthn.dll in the system
// directory on Windows.
#include <gtest/gtest.h>

#include "assertion_request.h"
#include "platform_library.h"
#include "soft_key_fixture.h"
#include "webauthn_binding.h"

namespace {

using BindingLifecycle = SoftKeyFixture;

TEST_F(BindingLifecycle, AssertionBeforeLoadFailsWithoutCallingThrough)
{
    ASSERT_FALSE(webauthn_is_loaded());
    AssertionRequest r;
    AssertionOutput out;
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out));
    EXPECT_TRUE(traceLines().empty());
    EXPECT_FALSE(platformLibraryResident());
}

TEST_F(BindingLifecycle, LoadsOnceServesAssertionsAndReleasesOnUnload)
{
    ASSERT_EQ(0, webauthn_load());
    EXPECT_TRUE(webauthn_is_loaded());
    EXPECT_TRUE(platformLibraryResident());
    // A second load opens nothing more: one unload below must release the library.
    EXPECT_EQ(0, webauthn_load());

    AssertionRequest r;
    {
        AssertionOutput out;
        ASSERT_EQ(WEBAUTHN_OK, r.get(out));
        EXPECT_EQ(credential_.id, out.credentialId());
    }
    const size_t calls = traceLines().size();
    const unsigned long counter = storedCounter(credential_.id);

    webauthn_unload();
    EXPECT_FALSE(webauthn_is_loaded());
    EXPECT_FALSE(platformLibraryResident());
    {
        AssertionOutput out;
        EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out));
    }
    EXPECT_EQ(calls, traceLines().size());
    EXPECT_EQ(counter, storedCounter(credential_.id));
    webauthn_unload();  // a second unload does nothing

    ASSERT_EQ(0, webauthn_load());
    AssertionOutput out;
    EXPECT_EQ(WEBAUTHN_OK, r.get(out));
    webauthn_unload();
}

}  // namespace
