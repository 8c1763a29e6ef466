// The session's tests on Windows: the toolkit's base library started (for its
// log) and the WebAuthn binding loaded from the system directory, where the
// set-up test put the software key's webauthn.dll.
#include <gtest/gtest.h>

#include <wx/init.h>

#include <cstdio>

#include "webauthn_binding.h"
#include "wx_assert_handler.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
    {
        std::fprintf(stderr, "the toolkit did not start\n");
        return 1;
    }
    wxSetAssertHandler(veltaris_test::FailOnAssert);
    if (webauthn_load() != 0)
    {
        std::fprintf(stderr, "no usable webauthn.dll in the system directory\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    webauthn_unload();
    return result;
}
