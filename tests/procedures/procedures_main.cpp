// The procedures run without the toolkit: the program's WebAuthn binding finds
// the software key through LD_LIBRARY_PATH (the test's CTest entry sets it).
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "webauthn_binding.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (webauthn_load() != 0) {
        std::fprintf(stderr,
                     "the software key's WebAuthn library did not load; LD_LIBRARY_PATH=%s\n",
                     std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    webauthn_unload();
    return result;
}
