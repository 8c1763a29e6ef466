#pragma once
// The toolkit as the GUI test programs run it: for real on the display
// (xvfb-run), with the program's application name, the image types the
// program registers, failed toolkit asserts as test failures, and XDG
// directories of the test program's own, so that nothing of the user's is
// read or written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include "appinfo.h"
#include "temp_dir.h"
#include "wx_assert_handler.h"

namespace gui {

class TestApp : public wxApp {
public:
    bool OnInit() override
    {
        SetAppName(wxString::FromUTF8(veltaris::kAppName));
        return true;
    }
};

// Starts the toolkit; false (with the reason on stderr) when there is no
// display or it does not start. `homePrefix` names the temporary directory
// that holds the XDG directories.
inline bool StartToolkit(const char* program, const std::string& homePrefix, std::string* home)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "%s needs a display: run it under xvfb-run\n", program);
        return false;
    }
    *home = veltaris_test::MakeTempDir(homePrefix);
    setenv("XDG_CONFIG_HOME", (*home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (*home + "/data").c_str(), 1);

    wxSetAssertHandler(veltaris_test::FailOnAssert);
    wxApp::SetInstance(new TestApp);
    int wxArgc = 1;
    char* wxArgv[] = {const_cast<char*>(program), nullptr};
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "the toolkit did not start\n");
        return false;
    }
    // The image types the program registers at start-up (the About box's logo).
    wxImage::AddHandler(new wxPNGHandler);
    return true;
}

// Ends what StartToolkit started and removes the XDG directories.
inline void StopToolkit(const std::string& home)
{
    wxTheApp->OnExit();
    wxEntryCleanup();
    wxFileName::Rmdir(home, wxPATH_RMDIR_RECURSIVE);
}

} // namespace gui
