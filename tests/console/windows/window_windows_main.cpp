// The main window's tests under Wine: the toolkit started for real (MSW, on
// the X server that xvfb-run gives Wine) under an application name of the
// tests' own, so that the settings they write to the registry are never the
// program's; the module layer's log target; the WebAuthn binding, which
// loads the software key from the system directory as it would the real
// webauthn.dll.
#include <cstdio>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "krym_log.h"
#include "logbridge.h"
#include "webauthn_binding.h"
#include "window_windows_fixture.h"
#include "wx_assert_handler.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override
    {
        SetAppName(wxString::FromUTF8(window_windows_test::kTestAppName));
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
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
        std::fprintf(stderr, "no usable webauthn.dll in the system directory\n");
        return 1;
    }

    window_windows_test::ClearModules();
    const int result = RUN_ALL_TESTS();

    webauthn_unload();
    vSetKrymLogTarget(nullptr);
    window_windows_test::RemoveSettings();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
