#pragma once
// The log file of one program run.
#include <wx/datetime.h>
#include <wx/string.h>

class wxFileOutputStream;

namespace veltaris {

// Creates this run's log file in `dataDir` for the local date of `now` and
// returns it open for writing, with its path in `*path` when `path` is given:
// veltaris-enroller-<date>.log, else veltaris-enroller-<date>-<n>.log for
// n = 1, 2, ..., the first name that nothing in the directory carries yet.
// The file is readable and writable by the user only (0600 where the system
// has permissions). Each name is created exclusively, so a file that exists under it, even one
// that another run creates at the same moment, is never opened, emptied or
// written: the next name is tried instead. Returns nullptr (and leaves
// `*path` alone) when no file can be created in the directory.
wxFileOutputStream* CreateLogFile(const wxString& dataDir, const wxDateTime& now,
                                  wxString* path = nullptr);

} // namespace veltaris
