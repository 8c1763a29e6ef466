#include "mainwindow.h"

#include "krym.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/html/htmlwin.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "BatchList.h"
#include "contentpanel.h"
#include "EntryChecks.h"
#include "ProcedureText.h"
#include "configstore.h"
#include "htmltext.h"
#include "msg_exception.h"
#include "utf8text.h"

#ifndef __WXMSW__
#include "enroller.xpm"
#endif

namespace {

bool IsKnownKind(int kind)
{
    switch (static_cast<WorkerEventKind>(kind)) {
    case WorkerEventKind::Status:
    case WorkerEventKind::LoginSucceeded:
    case WorkerEventKind::EnrollSucceeded:
    case WorkerEventKind::Failed:
    case WorkerEventKind::AskReissue:
    case WorkerEventKind::Cancelled:
        return true;
    }
    return false;
}

// The Failed text of an enrollment whose procedure threw something that is
// not a std::exception.
wxString EnrollUnknownErrorText()
{
    return _("User enrollment failed - unknown error.");
}

// The toolkit's file dialog for a CSV file: one to open, or one to save
// (which asks before it replaces a file).
wxString ShowFileDialog(wxWindow* parent, const wxString& message, const wxString& defaultPath,
                        bool save)
{
    const wxFileName name(defaultPath);
    wxFileDialog dialog(parent, message, name.GetPath(), name.GetFullName(),
                        _("CSV files (*.csv)|*.csv|All files|*"),
                        save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT
                             : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

// The length of the PINs that a list enrollment draws: "/Batch/PinLength" in
// the settings, 8 when it is absent or not a length that a typed PIN can have.
size_t GeneratedPinLength()
{
    wxString text;
    unsigned long length = 0;
    if (!veltaris::ConfigStore().Read(veltaris::kPinLengthPath, &text))
        return veltaris::kDefaultGeneratedPinLength;
    if (!text.ToULong(&length) || length < veltaris::kMinimumPinLength ||
        length > veltaris::kMaximumPinLength) {
        wxLogWarning(_("The setting %s is not a PIN length from %zu to %zu; %zu is used."),
                     veltaris::kPinLengthPath, veltaris::kMinimumPinLength,
                     veltaris::kMaximumPinLength, veltaris::kDefaultGeneratedPinLength);
        return veltaris::kDefaultGeneratedPinLength;
    }
    return length;
}

// The procedures' texts pass through the toolkit's translations as the
// window's own do.
void UseToolkitTranslations()
{
    static const bool installed = [] {
        veltaris::SetTextTranslator(
            [](const char* text) { return veltaris::ToUtf8(wxGetTranslation(wxString::FromUTF8(text))); });
        return true;
    }();
    (void)installed;
}

} // namespace

wxBEGIN_EVENT_TABLE(CMainWindow, wxFrame)
    EVT_BUTTON(ID_LOGIN, CMainWindow::OnLogin)
    EVT_BUTTON(ID_ENROLL, CMainWindow::OnEnroll)
    EVT_BUTTON(ID_CANCEL_LOGIN, CMainWindow::OnCancel)
    EVT_BUTTON(ID_CANCEL_ENROLL, CMainWindow::OnCancel)
    EVT_MENU(wxID_ABOUT, CMainWindow::OnAbout)
    EVT_MENU(wxID_PREFERENCES, CMainWindow::OnSettings)
    EVT_MENU(ID_ENROLL_LIST, CMainWindow::OnEnrollList)
    EVT_CLOSE(CMainWindow::OnClose)
wxEND_EVENT_TABLE()

CMainWindow::CMainWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style)
{
    UseToolkitTranslations();
    m_fileChooser = ShowFileDialog;
    wxFrame::Create(parent, id, title, pos, size, style, "frame");
    CreateControls();

    // The size that fits the layout is the window's size for the whole run
    // (it has no resizable border).
    const wxSize fitting = GetSizer()->ComputeFittingClientSize(this);
    SetMinClientSize(fitting);
    SetClientSize(fitting);
    Centre();
}

CMainWindow::~CMainWindow()
{
    // The list enrollment uses this window's session: it ends first.
    delete m_batchWindow;
    // No worker may outlive the window it runs on; a forced close waits here.
    m_closing = true;
    m_workers->WaitUntilNoneRunning();
    // Events that workers queued and nobody has handled yet: their outcome
    // goes to the log rather than being dropped.
    LogQueuedWorkerEvents();
}

void CMainWindow::LogQueuedWorkerEvents()
{
    // The queue is taken over as a whole instead of being dispatched event by
    // event: the toolkit holds events back while it yields for other kinds of
    // events, and a loop waiting for the queue to empty could then spin for
    // ever. No worker is left to queue more.
    wxList* queued = nullptr;
    {
        wxCriticalSectionLocker lock(m_pendingEventsLock);
        std::swap(queued, m_pendingEvents);
    }
    DeletePendingEvents(); // the application forgets this window's queue too
    if (!queued)
        return;
    for (auto node = queued->GetFirst(); node; node = node->GetNext()) {
        const auto* event = dynamic_cast<const wxThreadEvent*>(node->GetData());
        if (event && event->GetEventType() == wxEVT_THREAD && event->GetId() == ID_WORKER_EVENT &&
            IsKnownKind(event->GetInt()))
            LogLateWorkerEvent(static_cast<WorkerEventKind>(event->GetInt()), event->GetString());
    }
    queued->DeleteContents(true);
    delete queued;
}

void CMainWindow::CreateControls()
{
    // Menus: Help, then Tools.
    auto* menuBar = new wxMenuBar;
    auto* helpMenu = new wxMenu;
    helpMenu->Append(wxID_ABOUT, _("About"));
    menuBar->Append(helpMenu, _("&Help"));
    m_toolsMenu = new wxMenu;
    m_toolsMenu->Append(wxID_PREFERENCES, _("Preferences..."));
    m_toolsMenu->Append(ID_ENROLL_LIST, _("Enroll a list of users..."));
    m_toolsMenu->Enable(ID_ENROLL_LIST, false); // until an administrator has logged in
    menuBar->Append(m_toolsMenu, _("Tools"));
    SetMenuBar(menuBar);

    wxPanel* panel = AddContentPanel(this);
    auto* windowSizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(windowSizer);
    auto* inputs = new wxBoxSizer(wxVERTICAL);
    windowSizer->Add(inputs, 0, wxGROW | wxALL, 5);

    auto* heading = new wxStaticText(panel, wxID_STATIC, _("Veltaris User Device Enrollment"));
    heading->SetFont(wxFont(24, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false));
    // wxGTK sizes a label by its font only once the label is on screen; the
    // fitted window size needs the heading's size now.
    heading->SetMinSize(heading->GetTextExtent(heading->GetLabel()));
    inputs->Add(heading, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* adminRow = new wxBoxSizer(wxHORIZONTAL);
    inputs->Add(adminRow, 0, wxGROW | wxALL, 5);
    adminRow->Add(new wxStaticText(panel, wxID_STATIC, _("Admin User Email Address:")), 0,
                  wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_adminEmail = new wxTextCtrl(panel, ID_ADMIN_EMAIL, wxEmptyString, wxDefaultPosition,
                                  wxSize(200, -1));
    adminRow->Add(m_adminEmail, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_loginButton = new wxButton(panel, ID_LOGIN, _("Login"));
    adminRow->Add(m_loginButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_cancelLoginButton = new wxButton(panel, ID_CANCEL_LOGIN, _("Cancel"));
    adminRow->Add(m_cancelLoginButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_cancelLoginButton->Disable();

    inputs->Add(new wxStaticLine(panel, wxID_STATIC, wxDefaultPosition, wxDefaultSize,
                                 wxLI_HORIZONTAL),
                0, wxGROW | wxALL, 5);

    auto* userRow = new wxBoxSizer(wxHORIZONTAL);
    inputs->Add(userRow, 0, wxGROW | wxALL, 5);
    userRow->Add(new wxStaticText(panel, wxID_STATIC, _("New User Email Address:")), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_newUserEmail = new wxTextCtrl(panel, ID_NEW_USER_EMAIL, wxEmptyString);
    userRow->Add(m_newUserEmail, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* pinRow = new wxBoxSizer(wxHORIZONTAL);
    inputs->Add(pinRow, 0, wxGROW | wxALL, 5);
    pinRow->Add(new wxStaticText(panel, wxID_STATIC, _("User Device PIN:")), 0,
                wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pin = new wxTextCtrl(panel, ID_PIN, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_PASSWORD);
    m_pin->SetMaxLength(32);
    pinRow->Add(m_pin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* buttonBox = new wxBoxSizer(wxHORIZONTAL);
    inputs->Add(buttonBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_enrollButton = new wxButton(panel, ID_ENROLL, _("Enroll New User Device"), wxDefaultPosition,
                                  wxSize(-1, 50));
    buttonBox->Add(m_enrollButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_enrollButton->Disable();
    m_cancelEnrollButton = new wxButton(panel, ID_CANCEL_ENROLL, _("Cancel"), wxDefaultPosition,
                                        wxSize(-1, 50));
    buttonBox->Add(m_cancelEnrollButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_cancelEnrollButton->Disable();

    m_html = new wxHtmlWindow(panel, ID_HTML, wxDefaultPosition, wxSize(200, 150),
                              wxHW_SCROLLBAR_AUTO | wxSUNKEN_BORDER, "htmlWindow");
    m_html->SetMinSize(wxSize(200, 150));
    windowSizer->Add(m_html, 1, wxGROW | wxALL, 5);

    SetIcon(wxICON(enroller));
    m_toolsMenu->SetLabel(wxID_PREFERENCES, _("&Settings..."));
    Bind(wxEVT_THREAD, &CMainWindow::OnWorkerEvent, this, ID_WORKER_EVENT);
    Bind(wxEVT_THREAD, &CMainWindow::OnWorkerFinished, this, ID_WORKER_FINISHED);

    // The configured server URL (the store is read and closed again).
    {
        veltaris::ConfigStore store;
        m_serverURL = store.ReadServerURL();
    }
    m_api.SetServerURL(veltaris::ToUtf8(m_serverURL));
    // The box waits until the window is up and the event loop runs.
    if (!m_api.ServerURLProblem().empty())
        CallAfter([this] { ServerURLUsable(); });

    // The module library; a failed load leaves g_pFunctionList empty, which
    // every module operation checks before calling into it.
    iLoadKrymLib(&g_hKrymLib);
}

bool CMainWindow::ServerURLUsable()
{
    const std::string problem = m_api.ServerURLProblem();
    if (problem.empty())
        return true;
    // Settings refuses such a URL; this one came from the settings file.
    const wxString text =
        wxString::Format(_("%s Nothing is sent to it; choose another server URL under Tools > Settings."),
                         veltaris::FromUtf8(problem));
    PostStatus(veltaris::EscapeHtml(text));
    wxMessageBox(text, _("Error"), wxOK | wxICON_WARNING | wxCENTRE, this);
    return false;
}

void CMainWindow::PostStatus(const wxString& text)
{
    PostWorkerEvent(WorkerEventKind::Status, text);
}

void CMainWindow::PostWorkerEvent(WorkerEventKind kind, const wxString& text)
{
    wxThreadEvent event(wxEVT_THREAD, ID_WORKER_EVENT);
    event.SetInt(static_cast<int>(kind));
    event.SetString(text); // Clone() makes a deep copy of the text
    wxQueueEvent(this, event.Clone());
}

void CMainWindow::Status(const std::string& html)
{
    PostStatus(veltaris::FromUtf8(html));
}

void CMainWindow::Result(WorkerEventKind kind, const std::string& text)
{
    PostWorkerEvent(kind, veltaris::FromUtf8(text));
}

void CMainWindow::AskReissue()
{
    PostWorkerEvent(WorkerEventKind::AskReissue);
}

void CMainWindow::StartWorker(std::shared_ptr<void> context, WorkerProcedure procedure,
                              const wxString& unknownErrorText, ActionKind kind)
{
    WorkerJob job;
    job.window = this;
    job.report = this;
    job.events = this;
    job.context = std::move(context);
    job.procedure = std::move(procedure);
    job.unknownErrorText =
        veltaris::ToUtf8(unknownErrorText.empty() ? _("The action failed - unknown error.") : unknownErrorText);
    job.tracker = m_workers;
    job.actionId = m_actionId + 1;
    CWorkerThread* worker = m_workerFactory(std::move(job));
    if (worker->CreateThread() != wxTHREAD_NO_ERROR) {
        delete worker; // never ran
        throw std::runtime_error("Can't create thread!");
    }
    // One action at a time: neither button starts another until this one's
    // final event has been handled.
    ++m_actionId;
    m_actionRunning = true;
    m_cancelSource = pplx::cancellation_token_source();
    m_api.SetCancellation(m_cancelSource.get_token());
    m_loginButton->Disable();
    m_enrollButton->Disable();
    (kind == ActionKind::Login ? m_cancelLoginButton : m_cancelEnrollButton)->Enable();
    m_toolsMenu->Enable(wxID_PREFERENCES, false); // the session must not change meanwhile
    m_toolsMenu->Enable(ID_ENROLL_LIST, false);
    if (worker->RunThread() != wxTHREAD_NO_ERROR) {
        // The created thread is waiting to be run: it now ends without
        // running the procedure and deletes the worker, which stops counting
        // it. The action has failed; the window must not wait for its events.
        worker->Delete();
        m_enrollUnlocked = true;
        EndAction();
        throw std::runtime_error("Can't run thread!");
    }
}

void CMainWindow::SetActionProcedures(WorkerProcedure login, WorkerProcedure enroll)
{
    m_loginProcedure = std::move(login);
    m_enrollProcedure = std::move(enroll);
}

void CMainWindow::SetWorkerFactory(WorkerFactory factory)
{
    m_workerFactory = std::move(factory);
}

void CMainWindow::EndAction()
{
    m_actionRunning = false;
    m_cancelLoginButton->Disable();
    m_cancelEnrollButton->Disable();
    m_loginButton->Enable(!m_loggedIn);
    m_adminEmail->Enable(!m_loggedIn);
    m_enrollButton->Enable(m_enrollUnlocked);
    m_toolsMenu->Enable(wxID_PREFERENCES, true);
    m_toolsMenu->Enable(ID_ENROLL_LIST, m_loggedIn);
}

void CMainWindow::SetFileChooser(FileChooser chooser)
{
    m_fileChooser = std::move(chooser);
}

void CMainWindow::OnEnrollList(wxCommandEvent&)
{
    if (m_actionRunning || m_batchWindow || !m_loggedIn)
        return;
    BatchSetup setup;
    if (!ReadBatchSetup(setup))
        return;
    setup.pinLength = GeneratedPinLength();
    m_batchWindow = new CBatchWindow(this, std::move(setup), m_fileChooser);
    // The list enrollment uses the session until its window is closed.
    m_loginButton->Disable();
    m_enrollButton->Disable();
    m_toolsMenu->Enable(wxID_PREFERENCES, false);
    m_toolsMenu->Enable(ID_ENROLL_LIST, false);
    m_batchWindow->Show();
}

bool CMainWindow::ReadBatchSetup(BatchSetup& setup)
{
    setup.listPath = m_fileChooser(this, _("Choose the list of users"), wxEmptyString, false);
    if (setup.listPath.empty())
        return false;
    try {
        setup.users = veltaris::ReadBatchList(veltaris::ToUtf8(setup.listPath));
        const std::string report = veltaris::DefaultReportPath(veltaris::ToUtf8(setup.listPath));
        const wxString reportPath = veltaris::FromUtf8(report);
        if (wxFileExists(reportPath) &&
            wxMessageBox(wxString::Format(_("This list has a report of an earlier run:\n%s\n\n"
                                            "Resume the list? Users whose row says enrolled "
                                            "and verified are not asked for again. No starts "
                                            "the list anew."),
                                          reportPath),
                         _("Enroll a list of users"), wxYES_NO | wxICON_QUESTION | wxCENTRE,
                         this) == wxYES) {
            setup.resumed = veltaris::ReadReportFile(report);
            setup.resumedReportPath = reportPath;
        }
    } catch (const msg_exception& e) {
        const wxString text = veltaris::FromUtf8(e.what());
        wxLogWarning("%s", text);
        wxMessageBox(text, _("Error"), wxOK | wxICON_WARNING | wxCENTRE, this);
        return false;
    }
    return true;
}

void CMainWindow::BatchWindowClosed()
{
    m_batchWindow = nullptr;
    EndAction();
}

void CMainWindow::OnEnroll(wxCommandEvent&)
{
    if (m_actionRunning || !EnrollFieldsValid())
        return;
    const wxString question = wxString::Format(
        _("Insert the user key to enroll for %s then click OK to continue."),
        m_newUserEmail->GetValue());
    if (wxMessageBox(question, wxEmptyString, wxOK | wxICON_INFORMATION | wxCENTRE, this) != wxOK)
        return;

    auto context = std::make_shared<EnrollContext>();
    context->email = veltaris::ToUtf8(m_newUserEmail->GetValue());
    context->pin = veltaris::ToUtf8(m_pin->GetValue());
    context->reissue = false;
    StartWorker(context, m_enrollProcedure, EnrollUnknownErrorText());
}

bool CMainWindow::EnrollFieldsValid()
{
    if (m_pin->GetValue().length() < 6) {
        wxMessageBox(_("The minimum PIN length is 6 characters."), _("Error"),
                     wxOK | wxICON_WARNING | wxCENTRE, this);
        return false;
    }
    if (m_newUserEmail->GetValue().length() < 5) {
        wxMessageBox(_("Invalid user email address."), _("Error"),
                     wxOK | wxICON_WARNING | wxCENTRE, this);
        return false;
    }
    return true;
}

void CMainWindow::OnWorkerEvent(wxThreadEvent& event)
{
    if (!IsKnownKind(event.GetInt()))
        return;
    const auto kind = static_cast<WorkerEventKind>(event.GetInt());
    const wxString text = event.GetString();
    if (m_closing) {
        LogLateWorkerEvent(kind, text);
        return;
    }
    if (m_closeWhenActionEnds && kind != WorkerEventKind::Status) {
        CloseAfterAction(kind, text);
        return;
    }

    switch (kind) {
    case WorkerEventKind::Status:
        ShowStatusLine(text);
        break;
    case WorkerEventKind::LoginSucceeded:
        m_loggedIn = true;
        m_enrollUnlocked = true;
        EndAction();
        wxMessageBox(_("Admin login succeeded - remove the admin key now."), wxEmptyString,
                     wxOK | wxICON_INFORMATION | wxCENTRE, this);
        break;
    case WorkerEventKind::EnrollSucceeded:
        m_enrollUnlocked = true;
        EndAction();
        wxMessageBox(_("User enrollment succeeded."), wxEmptyString,
                     wxOK | wxICON_INFORMATION | wxCENTRE, this);
        break;
    case WorkerEventKind::Failed:
        wxLogWarning("%s", text);
        m_enrollUnlocked = true;
        EndAction();
        wxMessageBox(text, _("Error"), wxOK | wxICON_WARNING | wxCENTRE, this);
        break;
    case WorkerEventKind::Cancelled:
        // As after a failed action: nothing of it is to be relied on.
        wxLogMessage("%s", text);
        m_enrollUnlocked = true;
        EndAction();
        wxMessageBox(text, wxEmptyString, wxOK | wxICON_INFORMATION | wxCENTRE, this);
        break;
    case WorkerEventKind::AskReissue:
        m_enrollUnlocked = true;
        EndAction();
        // A Yes deletes the module's certificate with the fields as they are
        // now: they get the Enroll button's checks first.
        if (wxMessageBox(_("Do you want to re-issue the certificate?"), _("Retry"),
                         wxYES_NO | wxICON_QUESTION | wxCENTRE, this) == wxYES &&
            EnrollFieldsValid()) {
            auto context = std::make_shared<EnrollContext>();
            context->email = veltaris::ToUtf8(m_newUserEmail->GetValue());
            context->pin = veltaris::ToUtf8(m_pin->GetValue());
            context->reissue = true;
            StartWorker(context, m_enrollProcedure, EnrollUnknownErrorText());
        }
        break;
    }
}

void CMainWindow::OnWorkerFinished(wxThreadEvent& event)
{
    // A procedure must end with exactly one final event; one that did not
    // must not leave the window locked.
    if (m_closing || !m_actionRunning || event.GetInt() != m_actionId)
        return;
    wxLogWarning("%s", _("The action ended without a result."));
    EndAction();
    if (m_closeWhenActionEnds)
        Close(true);
}

void CMainWindow::OnClose(wxCloseEvent& event)
{
    // An open list enrollment is closed first (it asks while it runs).
    if (m_batchWindow && event.CanVeto()) {
        event.Veto();
        m_batchWindow->Close();
        return;
    }
    // A worker whose action has ended is only finishing its thread: the
    // destructor waits for it; the outcome of one that has ended with its
    // final event still queued is logged. A running action is cancelled
    // first, if the administrator wants that; the window closes when it has
    // ended.
    if (m_actionRunning && m_workers->Running() > 0 && event.CanVeto()) {
        event.Veto();
        if (m_closeWhenActionEnds)
            return; // cancelled already; the window closes when it ends
        if (wxMessageBox(_("An action is still running. Do you want to cancel it and close the "
                           "window?"),
                         GetTitle(), wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES)
            return;
        if (!m_actionRunning) { // it ended while the question was shown
            Close(true);
            return;
        }
        m_closeWhenActionEnds = true;
        RequestCancel();
        return;
    }
    // From here on worker events are only logged; the destructor waits for
    // workers still running (a close that cannot be refused).
    m_closing = true;
    event.Skip();
}

void CMainWindow::OnCancel(wxCommandEvent&)
{
    // A click queued before the action ended must not cancel the next one.
    if (!m_actionRunning || m_cancelSource.get_token().is_canceled())
        return;
    RequestCancel();
}

void CMainWindow::RequestCancel()
{
    m_cancelSource.cancel();
    m_cancelLoginButton->Disable();
    m_cancelEnrollButton->Disable();
    // A module call under way finishes first, which may take a moment.
    ShowStatusLine(_("Cancelling..."));
}

void CMainWindow::CloseAfterAction(WorkerEventKind kind, const wxString& text)
{
    LogLateWorkerEvent(kind, text);
    EndAction();
    Close(true);
}

void CMainWindow::ShowStatusLine(const wxString& text)
{
    wxLogMessage("%s", text);
    if (m_statusLines.Add(text))
        m_html->SetPage(m_statusLines.Page());
    else
        m_html->AppendToPage(CStatusLines::LineMarkup(text));
    // The newest line is what the administrator waits for: keep it in view
    // once the pane is full.
    m_html->Scroll(-1, m_html->GetScrollRange(wxVERTICAL));
}

void CMainWindow::LogLateWorkerEvent(WorkerEventKind kind, const wxString& text)
{
    switch (kind) {
    case WorkerEventKind::Status:
        wxLogMessage("%s", text);
        break;
    case WorkerEventKind::LoginSucceeded:
        wxLogMessage("%s", _("Admin login succeeded - remove the admin key now."));
        break;
    case WorkerEventKind::EnrollSucceeded:
        wxLogMessage("%s", _("User enrollment succeeded."));
        break;
    case WorkerEventKind::Failed:
        wxLogWarning("%s", text);
        break;
    case WorkerEventKind::AskReissue:
        wxLogWarning("%s", _("The module already holds the certificate; the window was closed "
                             "before the re-issue question was answered, so it was kept."));
        break;
    case WorkerEventKind::Cancelled:
        wxLogMessage("%s", text);
        break;
    }
}

