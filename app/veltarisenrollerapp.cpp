#include "veltarisenrollerapp.h"

#include <wx/datetime.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/wfstream.h>

#include "appinfo.h"
#include "commandline.h"
#include "krym_log.h"
#include "logbridge.h"
#include "logfile.h"
#include "logtostream.h"
#include "mainwindow.h"
#include "privatedir.h"
#include "webauthn_binding.h"

wxBEGIN_EVENT_TABLE(VeltarisDeviceEnroller, wxApp)
wxEND_EVENT_TABLE()

bool VeltarisDeviceEnroller::OnInit()
{
    // 1. The toolkit's command-line handling (--help, --verbose).
    if (!wxApp::OnInit())
        return false;

    // 2. The application name, before anything reads it. On Linux the
    //    configuration file follows the XDG base directories.
    SetAppName(wxString::FromUTF8(veltaris::kAppName));
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);

    // 3. The per-user data directory, private to the user before the log
    //    file is made in it; what that took is logged once the log is open.
    const wxString dataDir = veltaris::UserDataDir();
    if (!veltaris::EnsureDataDirectory(dataDir))
        return false;
    const wxString permissionNote = veltaris::MakeDirectoryPrivate(dataDir);

    // 4.-6. One new log file for this run; from here on every record goes to
    //       it only. When none can be created the records are lost.
    const wxDateTime now = wxDateTime::Now();
    new LogToStream(veltaris::CreateLogFile(dataDir, now));

    // 7. The start line. The module layer reports through this object from
    //    here on.
    wxLogMessage("%s", GetAppName() + wxString::Format(" V%s starting...", veltaris::kAppVersion));
    if (!permissionNote.empty())
        wxLogWarning("%s", permissionNote);
    vSetKrymLogTarget(this);

    // 8. The platform WebAuthn binding. A missing library is not fatal: the
    //    program starts, and a later login reports that no assertion could
    //    be obtained.
    webauthn_load();

    // 9. Image decoders; the About box needs PNG.
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    // 10. The main window.
    auto* window = new CMainWindow(nullptr, ID_MAIN_WINDOW,
                                   wxGetTranslation(wxString::FromUTF8(veltaris::kMainWindowTitle)),
                                   wxDefaultPosition, wxDefaultSize,
                                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    window->Show(true);
    return true;
}

int VeltarisDeviceEnroller::OnExit()
{
    webauthn_unload();
    vSetKrymLogTarget(nullptr);

    // Records that workers made and the main thread has not written yet.
    wxLog::FlushActive();
    return wxApp::OnExit();
}

void VeltarisDeviceEnroller::OnInitCmdLine(wxCmdLineParser& parser)
{
    veltaris::DescribeCommandLine(parser);
}
