// The shell's unit tests run with the toolkit's base library initialised, the
// application name of the program and local time in UTC.
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "appinfo.h"
#include "win32_posix.h"
#include "wx_assert_handler.h"

int main(int argc, char** argv)
{
    setenv("TZ", "UTC", 1);
    tzset();
    testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(veltaris_test::FailOnAssert);
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk())
        return 1;
    wxAppConsole::GetInstance()->SetAppName(wxString::FromUTF8(veltaris::kAppName));
    // One target for the whole run (the tests put theirs in front of it and
    // restore it); the toolkit deletes it at clean-up.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return RUN_ALL_TESTS();
}
