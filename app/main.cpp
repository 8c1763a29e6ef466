// The process entry point. A command line that asks only for help or the
// version, or that the program does not accept, is answered here without a
// display; otherwise the toolkit's standard GUI entry creates the one
// VeltarisDeviceEnroller, calls OnInit, runs the event loop and calls OnExit.
#include "commandline.h"
#include "veltarisenrollerapp.h"

wxIMPLEMENT_APP_NO_MAIN(VeltarisDeviceEnroller);

int main(int argc, char** argv)
{
    // What wxIMPLEMENT_APP's own main() does first: no assertion dialogs
    // and debug records in a release build.
    wxDISABLE_DEBUG_SUPPORT();
    if (const std::optional<int> status = veltaris::AnswerCommandLineBeforeGui(argc, argv))
        return *status;
    return wxEntry(argc, argv);
}
