// The administrator's login: the Login button starts a worker that logs in
// to the server with the administrator's security key through the window's
// session.
#include "mainwindow.h"

#include <string>

#include <wx/intl.h>
#include <wx/textctrl.h>

#include "AdminLogin.h"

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
    veltaris::RunAdminLogin(*this, m_api, *std::static_pointer_cast<std::string>(context));
}
