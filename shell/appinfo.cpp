#include "appinfo.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

namespace veltaris {

wxString AppName()
{
    // The console application base: also right where no GUI application runs.
    const wxAppConsole* app = wxAppConsole::GetInstance();
    if (app && !app->GetAppName().empty())
        return app->GetAppName();
    return wxString::FromUTF8(kAppName);
}

wxString XdgBaseDir(const char* variable, const char* homeFallback)
{
    wxString base;
    if (!wxGetEnv(variable, &base) || base.empty() || !wxIsAbsolutePath(base))
        base = wxFileName::GetHomeDir() + "/" + homeFallback;
    return base;
}

wxString UserDataDir()
{
#ifdef __WINDOWS__
    // The roaming application data folder + the application name.
    return wxStandardPaths::Get().GetUserDataDir();
#else
    wxFileName dir = wxFileName::DirName(XdgBaseDir("XDG_DATA_HOME", ".local/share"));
    dir.AppendDir(AppName());
    return dir.GetPath();
#endif
}

bool EnsureDataDirectory(const wxString& dir)
{
    if (wxDirExists(dir))
        return true;
    bool created;
    {
        // wxMkdir reports its own failure; the one record the user sees is ours.
        // The log files in it are for the user's eyes only.
        wxLogNull quiet;
        created = wxMkdir(dir, 0700);
    }
    if (!created) {
        wxLogError("%s", _("Failed to create data directory!"));
        return false;
    }
    return true;
}

wxString ResourceDir()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

} // namespace veltaris
