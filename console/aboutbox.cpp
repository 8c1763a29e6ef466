// Help > About: the program's About box.
#include "aboutbox.h"

#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include "appinfo.h"
#include "mainwindow.h"

namespace veltaris {

wxString ReadLicenceText(const wxString& path)
{
    wxString licence;
    if (!wxFileName::FileExists(path))
        return licence;
    wxFileInputStream file(path);
    if (!file.IsOk())
        return licence;
    wxTextInputStream text(file, " \t", wxConvUTF8);
    for (;;) {
        const wxString line = text.ReadLine();
        // The end shows only once a read has run into it; an empty read there
        // is no line of the file.
        if (line.empty() && file.Eof())
            break;
        licence << line << "\n";
        if (file.Eof())
            break;
    }
    return licence;
}

wxAboutDialogInfo AboutBoxInfo(const wxString& resourceDir)
{
    wxAboutDialogInfo info;
    info.SetName(wxString::FromUTF8(kAppName));
    info.SetVersion(_("V") + wxString::FromUTF8(kAppVersion));
    info.SetDescription(
        _("This application allows you to enroll Tarnix security modules with the Veltaris server."));
    info.SetCopyright("(C) 2021-2025 Veltaris Ltd.");
    info.SetWebSite("https://www.veltaris.example",
                    _("For more information, please visit our website."));
    info.AddDeveloper("Mara Lindqvist");
    info.SetLicence(ReadLicenceText(wxFileName(resourceDir, "Copyright.txt").GetFullPath()));

    // A missing or unreadable image leaves the box without icon; the toolkit
    // logs why.
    wxImage logo;
    if (logo.LoadFile(wxFileName(resourceDir, "logo.png").GetFullPath(), wxBITMAP_TYPE_PNG)) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(logo));
        info.SetIcon(icon);
    }
    return info;
}

} // namespace veltaris

void CMainWindow::OnAbout(wxCommandEvent&)
{
    // The toolkit's generic About box: the box every platform shows for a
    // record with web site, developers and licence (wxGTK would otherwise
    // show a native box outside the toolkit's dialogs). Shown modal over the
    // window as on Windows; wxGenericAboutBox() would leave it modeless on
    // wxGTK, and the window's buttons usable behind it.
    wxGenericAboutDialog box(veltaris::AboutBoxInfo(veltaris::ResourceDir()), this);
    box.ShowModal();
}
