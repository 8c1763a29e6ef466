// The administrator's login: the Login button starts a worker that logs in
// to the server with the administrator's security key through the window's
// session.
#include "mainwindow.h"

#include <exception>
#include <string>

#include <wx/intl.h>
#include <wx/textctrl.h>

#include "htmltext.h"
#include "msg_exception.h"

namespace {

wxString LoginFailureText(const char* what)
{
    return wxString::Format(_("Failed to log-in: %s"), veltaris::FromUtf8(what));
}

} // namespace

void CMainWindow::OnLogin(wxCommandEvent&)
{
    // The button is disabled meanwhile; a click that was queued before must
    // not start a second action.
    if (m_actionRunning || m_loggedIn)
        return;
    if (!ServerURLUsable())
        return;
    // As typed, not checked: the server decides about the address.
    auto email = std::make_shared<std::string>(m_adminEmail->GetValue().utf8_str());
    StartWorker(email, m_loginProcedure, _("Failed to log-in - unknown error."), ActionKind::Login);
}

void CMainWindow::AdminLogin(std::shared_ptr<void>& context)
{
    const std::string email = *std::static_pointer_cast<std::string>(context);
    WorkerEventKind kind = WorkerEventKind::LoginSucceeded;
    wxString text;
    try {
        m_api.Login(email);
    } catch (const msg_exception& e) {
        kind = WorkerEventKind::Failed;
        text = LoginFailureText(e.what());
    } catch (const std::exception& e) {
        kind = WorkerEventKind::Failed;
        text = *e.what() ? LoginFailureText(e.what()) : wxString(_("Failed to log-in - unknown error."));
    }
    // A login that completed stands even when the cancel came too late to
    // stop it; one that did not was ended by the cancel.
    if (kind == WorkerEventKind::Failed && CancelRequested()) {
        kind = WorkerEventKind::Cancelled;
        text = _("The login was cancelled.");
    }
    PostWorkerEvent(kind, text);
}
