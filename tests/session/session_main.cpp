// The session tests run with the toolkit's base library started (for its log)
// and the WebAuthn binding loaded from LD_LIBRARY_PATH, which points at the
// software key.
#include <gtest/gtest.h>

#include <wx/init.h>

#include "webauthn_binding.h"
#include "wx_assert_handler.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
    {
        fprintf(stderr, "the toolkit did not start\n");
        return 1;
    }
    wxSetAssertHandler(veltaris_test::FailOnAssert);
    if (webauthn_load() != 0)
    {
        fprintf(stderr, "the software key's WebAuthn library did not load; LD_LIBRARY_PATH=%s\n",
                getenv("LD_LIBRARY_PATH") ? getenv("LD_LIBRARY_PATH") : "");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    webauthn_unload();
    return result;
}
