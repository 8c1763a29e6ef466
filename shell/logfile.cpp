#include "logfile.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

namespace veltaris {

namespace {

// Creates the file only if nothing carries its name; never opens an existing one.
bool CreateExclusively(const wxString& path, wxFile* file)
{
    // A taken name is expected here, not an error to report.
    wxLogNull quiet;
    // Read and written by the user only: a run's log names users, modules
    // and what the server answered.
    return file->Create(path, false, wxS_IRUSR | wxS_IWUSR);
}

} // namespace

wxFileOutputStream* CreateLogFile(const wxString& dataDir, const wxDateTime& now, wxString* path)
{
    const wxString date = now.Format("%Y-%m-%d");
    wxFileName name(dataDir, wxString::Format("veltaris-enroller-%s.log", date));
    for (int counter = 1;; ++counter) {
        wxFile file;
        if (CreateExclusively(name.GetFullPath(), &file)) {
            if (path)
                *path = name.GetFullPath();
            return new wxFileOutputStream(file.Detach());
        }
        // Not created although nothing carries the name (a link counts as
        // carrying it): the directory takes no files at all.
        if (!wxFileName::Exists(name.GetFullPath(), wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
            return nullptr;
        name.SetFullName(wxString::Format("veltaris-enroller-%s-%d.log", date, counter));
    }
}

} // namespace veltaris
