// End-to-end GUI tests start the toolkit for real (a display is needed:
// xvfb-run) as the program does: its application name, the image decoders,
// the module layer's log target and the WebAuthn binding, which finds the
// software key through LD_LIBRARY_PATH. Each test lays out its own
// environment (e2e_environment.h) before it builds the window.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include "appinfo.h"
#include "krym_log.h"
#include "logbridge.h"
#include "server_process.h"
#include "webauthn_binding.h"
#include "wx_assert_handler.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override
    {
        SetAppName(wxString::FromUTF8(veltaris::kAppName));
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "%s needs a display: run it under xvfb-run\n", argv[0]);
        return 1;
    }
    // Until a test lays out its own, nothing of the user's is read or written.
    std::string home = refserver_test::temporaryDirectory() + "/veltaris-e2e-home-XXXXXX";
    if (!mkdtemp(home.data()))
        return 1;
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);

    wxSetAssertHandler(veltaris_test::FailOnAssert);
    wxApp::SetInstance(new TestApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "the toolkit did not start\n");
        return 1;
    }
    wxImage::AddHandler(new wxPNGHandler);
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
    wxTheApp->OnExit();
    wxEntryCleanup();
    wxFileName::Rmdir(home, wxPATH_RMDIR_RECURSIVE);
    return result;
}
