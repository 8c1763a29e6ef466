// The GUI tests start the toolkit for real (a display is needed: xvfb-run)
// with the program's application name and XDG directories of their own.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/init.h>

#include "temp_dir.h"
#include "appinfo.h"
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
        std::fprintf(stderr, "console_gui_tests needs a display: run it under xvfb-run\n");
        return 1;
    }
    const std::string root = veltaris_test::MakeTempDir("veltaris-gui");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);

    wxSetAssertHandler(veltaris_test::FailOnAssert);
    wxApp::SetInstance(new TestApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "the toolkit did not start\n");
        return 1;
    }
    // The image types the program registers at start-up (the About box's logo).
    wxImage::AddHandler(new wxPNGHandler);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    wxFileName::Rmdir(root, wxPATH_RMDIR_RECURSIVE);
    return result;
}
