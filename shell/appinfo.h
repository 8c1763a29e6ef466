#pragma once
// Application-wide values and paths of the Veltaris Device Enroller.
#include <wx/string.h>

#ifndef VELTARIS_VERSION
#define VELTARIS_VERSION "1.6"
#endif

namespace veltaris {

// The application name: also the name of the data directory and of the
// configuration files.
inline const char* const kAppName = "Veltaris Device Enroller";
// The program version shown to people (start line, About box).
inline const char* const kAppVersion = VELTARIS_VERSION;
// The title of the main window.
inline const char* const kMainWindowTitle = "Veltaris Device Enrollment";

// The application name of the running wxApp, or kAppName when none runs.
wxString AppName();

// An XDG base directory: the value of the environment variable `variable`
// (XDG_DATA_HOME, XDG_CONFIG_HOME, ...), or the home directory followed by
// `homeFallback` (".local/share", ".config", ...) when the variable is unset,
// empty or not an absolute path.
wxString XdgBaseDir(const char* variable, const char* homeFallback);

// The per-user data directory that holds the log files. On Windows the
// roaming application data folder + "\<application name>"; elsewhere
// $XDG_DATA_HOME/<application name>, where XDG_DATA_HOME defaults to
// ~/.local/share when it is unset, empty or not an absolute path (the XDG
// base directories). wxWidgets 3.2 itself would answer ~/.<application name>
// here even with the XDG file layout.
wxString UserDataDir();

// Makes sure that `dir` exists, creating one level only (permissions 0700
// where the system has them; missing parent directories are not created).
// An existing directory is left as it is (MakeDirectoryPrivate). When it
// cannot be created, logs "Failed to create data directory!" at error level
// and returns false.
bool EnsureDataDirectory(const wxString& dir);

// The program's resource directory: the directory that holds the running
// executable (Copyright.txt, logo.png; the build copies them there).
wxString ResourceDir();

} // namespace veltaris
