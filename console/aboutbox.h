#pragma once
// The contents of the About box (Help > About).
#include <wx/aboutdlg.h>
#include <wx/string.h>

namespace veltaris {

// The licence text: every line of the UTF-8 file at `path`, each followed by
// a line feed; empty when the file is missing or cannot be opened.
wxString ReadLicenceText(const wxString& path);

// The About box's record: name, version "V1.6", description, copyright, web
// site, developer, the licence from "Copyright.txt" and the icon from
// "logo.png" in `resourceDir` (no icon when it is missing or unreadable).
wxAboutDialogInfo AboutBoxInfo(const wxString& resourceDir);

} // namespace veltaris
