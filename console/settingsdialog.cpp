// Tools > Settings...: the server URL, for the session and the per-user store.
#include "mainwindow.h"

#include <string>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/valtext.h>

#include "ServerURLCheck.h"
#include "configstore.h"
#include "htmltext.h"
#include "utf8text.h"

namespace {

// The scheme test of a new server URL: case-sensitive, and nothing after the
// scheme is examined.
bool StartsWithHttpScheme(const wxString& url)
{
    return url.StartsWith("http:") || url.StartsWith("https:");
}

} // namespace

void CMainWindow::OnSettings(wxCommandEvent&)
{
    // The session's URL, bearer token and cookie must not change under a
    // running worker (the item is disabled meanwhile).
    if (m_actionRunning)
        return;

    veltaris::ConfigStore store;
    wxTextEntryDialog dialog(this, _("Please enter the server URL:"), _("Server URL"),
                             store.ReadServerURL(), wxOK | wxCANCEL | wxCENTRE);
    // Refuses to close with OK while the field is empty or not ASCII.
    dialog.SetTextValidator(wxTextValidator(wxFILTER_EMPTY | wxFILTER_ASCII));
    if (dialog.ShowModal() != wxID_OK)
        return;

    const wxString url = dialog.GetValue(); // as entered, not trimmed
    if (!StartsWithHttpScheme(url)) {
        wxMessageBox(_("Invalid user server URL."), _("Error"), wxOK | wxICON_WARNING | wxCENTRE,
                     this);
        return;
    }
    // Checked before the session sees it: a refused URL changes nothing.
    const std::string problem = veltaris::session::ServerURLProblem(veltaris::ToUtf8(url));
    if (!problem.empty()) {
        wxLogWarning("%s", veltaris::FromUtf8(problem));
        wxMessageBox(veltaris::FromUtf8(problem), _("Error"), wxOK | wxICON_WARNING | wxCENTRE, this);
        return;
    }
    const bool sessionDropped = m_api.SetServerURL(veltaris::ToUtf8(url));
    if (!store.WriteServerURL(url)) {
        const wxString text = _("The new server URL is used now, but it could not be saved "
                                "for the next start of the program.");
        wxLogWarning("%s", text);
        wxMessageBox(text, _("Error"), wxOK | wxICON_WARNING | wxCENTRE, this);
    }
    if (sessionDropped && m_loggedIn)
        EndLoginForNewServer();
}

void CMainWindow::EndLoginForNewServer()
{
    // The session has dropped the bearer token and cookie of the previous
    // server: the window is logged out again, and Enroll waits for a login.
    m_loggedIn = false;
    m_enrollUnlocked = false;
    EndAction();
    PostStatus(_("The server URL now names another server: the administrator must log in again."));
}
