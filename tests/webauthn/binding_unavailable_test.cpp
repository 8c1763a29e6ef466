// The binding when no usable platform library is found: run once with no
// libwebauthn.so on the search path and once for each refused test library
// (version 0; one entry point missing). On Windows: no webauthn.dll in the
// system directory, and one beside the program, which must not be taken.
#include <gtest/gtest.h>

#include "assertion_request.h"
#include "platform_library.h"
#include "webauthn_binding.h"

namespace {

TEST(BindingUnavailable, LoadGivesThreeKeepsNothingAndAssertionsFail)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        EXPECT_EQ(3, webauthn_load()) << "attempt " << attempt;
        EXPECT_FALSE(webauthn_is_loaded());
        EXPECT_FALSE(platformLibraryResident());
    }

    AssertionRequest r;
    unsigned char id[] = {1, 2, 3};
    r.allow(Bytes(id, id + 3));
    AssertionOutput out;
    // The refused test libraries abort if their get-assertion entry point is called.
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out));
    webauthn_unload();
    EXPECT_FALSE(webauthn_is_loaded());
}

}  // namespace
