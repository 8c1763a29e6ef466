// End-to-end GUI tests start the toolkit for real (a display is needed:
// xvfb-run) as the program does: its application name, the image decoders,
// the module layer's log target and the WebAuthn binding, which finds the
// software key through LD_LIBRARY_PATH. Each test lays out its own
// environment (e2e_environment.h) before it builds the window.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "gui_toolkit.h"
#include "krym_log.h"
#include "logbridge.h"
#include "webauthn_binding.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::string home;
    if (!gui::StartToolkit(argv[0], "veltaris-e2e-home", &home))
        return 1;
    static veltaris::LogBridge moduleLog;
    vSetKrymLogTarget(&moduleLog);
    if (webauthn_load() != 0) {
        std::fprintf(stderr, "the software key's WebAuthn library did not load; LD_LIBRARY_PATH=%s\n",
                     std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "");
        return 1;
    }

    const int result = RUN_ALL_TESTS();

    webauthn_unload();
    vSetKrymLogTarget(nullptr);
    gui::StopToolkit(home);
    return result;
}
