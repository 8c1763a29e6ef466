/*
 * Runs a list enrollment in its own window: one row per user, a prompt telling the administrator
 * what to do with the module, a gauge, and Start, Stop and Cancel buttons. Start asks how to treat
 * modules that already hold a certificate and where to save the report, then builds a BatchRunner
 * and runs it on m_thread. The runner reports through the Observer, which wraps each report in a
 * BatchNote carried by a thread event, so OnBatchEvent updates the controls on the window's own
 * thread. ShowFinished and the destructor join the thread before the runner is released.
 */
#include "batchwindow.h"

#include <utility>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "contentpanel.h"
#include "devicepreparation.h"
#include "krym_log.h"
#include "logbridge.h"
#include "mainwindow.h"
#include "utf8text.h"

namespace {

// What the batch's thread reports, carried by one thread event.
struct BatchNote {
    // Tells which report a note carries; OnBatchEvent switches on it and reads only the members
    // that kind fills.
    enum Kind {
        UserState,
        Presence,
        Status,
        Finished
    } kind = UserState;
    // The user's position in the list, which is also its row in m_rows.
    size_t index = 0;
    int value = 0; // the state or the presence
    std::string text;
    veltaris::BatchSummary summary;
};

// Column indices of m_rows, in the order CreateControls inserts them.
enum Column {
    ColumnAddress,
    ColumnState,
    ColumnDetail
};

// The module log's target: the one pGetKrymLogTarget returns, or, when that is null, a LogBridge
// kept for the life of the program.
halvor::ILogTarget& ModuleLogTarget()
{
    static veltaris::LogBridge bridge;
    halvor::ILogTarget* target = pGetKrymLogTarget();
    return target ? *target : bridge;
}

wxString StateText(veltaris::BatchUserState state)
{
    return wxGetTranslation(veltaris::UserStateText(state));
}

} // namespace

// Hands the batch's reports to the window as thread events (any thread).
class CBatchWindow::Observer : public veltaris::IBatchObserver {
public:
    // The window must stay alive while reports can still arrive; the batch window owns this
    // observer and joins the batch thread before it is destroyed.
    explicit Observer(wxEvtHandler* window) : m_window(window) {}

    void UserState(size_t index, veltaris::BatchUserState state, const std::string& detail) override
    {
        Post({BatchNote::UserState, index, static_cast<int>(state), detail, {}});
    }
    void ModulePresenceChanged(size_t index, veltaris::ModulePresence presence) override
    {
        Post({BatchNote::Presence, index, static_cast<int>(presence), {}, {}});
    }
    void Status(size_t index, const std::string& html) override
    {
        Post({BatchNote::Status, index, 0, html, {}});
    }
    void Finished(const veltaris::BatchSummary& summary) override
    {
        Post({BatchNote::Finished, 0, 0, {}, summary});
    }

    // Settings as the enrollment reads them.
    CEnrollmentSettings settings;

private:
    // The note is copied into the event's payload, and a clone is queued because wxQueueEvent
    // takes ownership of the pointer it is given; the handler then runs on the window's thread.
    void Post(const BatchNote& note)
    {
        wxThreadEvent event(wxEVT_THREAD, ID_BATCH_EVENT);
        event.SetPayload(note);
        wxQueueEvent(m_window, event.Clone());
    }

    wxEvtHandler* m_window;
};

CBatchWindow::CBatchWindow(CMainWindow* main, BatchSetup setup, FileChooser chooser)
    : wxFrame(main, ID_BATCH_WINDOW, _("Enroll a list of users"), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT, "batchWindow"),
      m_main(main), m_setup(std::move(setup)), m_chooser(std::move(chooser)),
      m_observer(std::make_unique<Observer>(this))
{
    CreateControls();
    Bind(wxEVT_BUTTON, &CBatchWindow::OnStart, this, ID_BATCH_START);
    Bind(wxEVT_BUTTON, &CBatchWindow::OnStop, this, ID_BATCH_STOP);
    Bind(wxEVT_BUTTON, &CBatchWindow::OnCancelUser, this, ID_BATCH_CANCEL);
    Bind(wxEVT_THREAD, &CBatchWindow::OnBatchEvent, this, ID_BATCH_EVENT);
    Bind(wxEVT_CLOSE_WINDOW, &CBatchWindow::OnClose, this);
}

// Stops the batch and cancels the current user, then waits for the thread, so the runner is not
// freed while Run still uses it; a std::thread destroyed while still joinable would terminate the
// program.
CBatchWindow::~CBatchWindow()
{
    if (m_runner)
        m_runner->StopAndCancel();
    JoinRunner();
    m_main->BatchWindowClosed();
}

void CBatchWindow::CreateControls()
{
    wxPanel* panel = AddContentPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
    sizer->Add(
        new wxStaticText(panel, wxID_STATIC, wxString::Format(_("List: %s"), m_setup.listPath)), 0,
        wxGROW | wxALL, 5);
    m_prompt = new wxStaticText(panel, ID_BATCH_PROMPT, _("Click Start to begin."));
    m_prompt->SetFont(m_prompt->GetFont().Bold().Larger());
    sizer->Add(m_prompt, 0, wxGROW | wxALL, 5);

    m_rows = new wxListCtrl(panel, ID_BATCH_ROWS, wxDefaultPosition, wxSize(640, 240),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    m_rows->InsertColumn(ColumnAddress, _("Address"), wxLIST_FORMAT_LEFT, 220);
    m_rows->InsertColumn(ColumnState, _("State"), wxLIST_FORMAT_LEFT, 110);
    m_rows->InsertColumn(ColumnDetail, _("Details"), wxLIST_FORMAT_LEFT, 300);
    // Row i is inserted for user i, so a note's index addresses its row directly.
    for (size_t i = 0; i < m_setup.users.size(); ++i) {
        const long row = m_rows->InsertItem(static_cast<long>(i), Address(i));
        m_rows->SetItem(row, ColumnState, StateText(veltaris::BatchUserState::Waiting));
    }
    sizer->Add(m_rows, 1, wxGROW | wxALL, 5);

    // The gauge's range is the number of users; ShowUserState moves it one step for each user that
    // ends.
    m_progress = new wxGauge(panel, ID_BATCH_PROGRESS, static_cast<int>(m_setup.users.size()));
    sizer->Add(m_progress, 0, wxGROW | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_start = new wxButton(panel, ID_BATCH_START, _("Start"));
    m_stop = new wxButton(panel, ID_BATCH_STOP, _("Stop"));
    m_cancel = new wxButton(panel, ID_BATCH_CANCEL, _("Cancel"));
    m_stop->SetToolTip(_("No user starts after the current one."));
    m_cancel->SetToolTip(_("Cancels the current user's enrollment; the list goes on."));
    for (wxButton* button : {m_start, m_stop, m_cancel})
        buttons->Add(button, 0, wxALL, 5);
    // Stop and Cancel have nothing to act on until Start has built a runner.
    m_stop->Disable();
    m_cancel->Disable();
    sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    GetSizer()->SetSizeHints(this);
    Centre();
}

wxString CBatchWindow::Address(size_t index) const
{
    return veltaris::FromUtf8(m_setup.users[index].email);
}

wxString CBatchWindow::Prompt() const
{
    return m_prompt->GetLabel();
}

wxString CBatchWindow::RowState(size_t index) const
{
    return m_rows->GetItemText(static_cast<long>(index), ColumnState);
}

wxString CBatchWindow::RowDetail(size_t index) const
{
    return m_rows->GetItemText(static_cast<long>(index), ColumnDetail);
}

int CBatchWindow::Progress() const
{
    return m_progress->GetValue();
}

void CBatchWindow::SetPrompt(const wxString& text)
{
    m_prompt->SetLabel(text);
    Layout();
}

void CBatchWindow::OnStart(wxCommandEvent&)
{
    // Ignored while a batch runs, and also once any user of an earlier run has ended.
    if (m_runner || m_ended > 0)
        return;
    const int existing = wxMessageBox(
        _("When a module already holds its user's certificate, re-issue the certificate?\n\n"
          "Yes: re-issue it. No: leave the module as it is and skip the user."),
        GetTitle(), wxYES_NO | wxCANCEL | wxICON_QUESTION | wxCENTRE, this);
    // Cancel abandons Start; Yes becomes ExistingCertificate::Reissue below and No becomes Skip.
    if (existing == wxCANCEL)
        return;
    // A resumed list offers its earlier report's path by default; a new one offers the path that
    // DefaultReportPath derives from the list file.
    const wxString defaultReport =
        m_setup.resumed
            ? m_setup.resumedReportPath
            : veltaris::FromUtf8(veltaris::DefaultReportPath(veltaris::ToUtf8(m_setup.listPath)));
    const wxString report =
        m_chooser(this, _("Save the report of the list as"), defaultReport, true);
    // An empty path means the file dialog was cancelled, and nothing is started.
    if (report.empty())
        return;
    m_reportPath = report;

    veltaris::BatchPlan plan;
    plan.users = m_setup.users;
    plan.reportPath = veltaris::ToUtf8(report);
    if (m_setup.resumed)
        plan.earlier = *m_setup.resumed;
    plan.existing = existing == wxYES ? veltaris::ExistingCertificate::Reissue
                                      : veltaris::ExistingCertificate::Skip;
    plan.pinLength = m_setup.pinLength;
    wxLogMessage(_("List enrollment of %zu users from %s started; report %s."),
                 m_setup.users.size(), m_setup.listPath, report);
    // The observer and its settings are passed to the runner; m_observer is declared before
    // m_runner, so it outlives the runner when the window is destroyed.
    m_runner = std::make_unique<veltaris::BatchRunner>(
        *m_observer, m_main->Session(), m_observer->settings, ModuleLogTarget(), std::move(plan));
    m_start->Disable();
    m_stop->Enable();
    m_cancel->Enable();
    // The thread holds a raw pointer to the runner, so m_runner must not be reset until the thread
    // is joined, as ShowFinished and the destructor do.
    m_thread = std::thread([runner = m_runner.get()] { runner->Run(); });
}

void CBatchWindow::OnStop(wxCommandEvent&)
{
    if (!m_runner)
        return;
    // Only asks the runner to stop; the window waits for the Finished report to join the thread
    // and reset the runner.
    m_runner->Stop();
    m_stop->Disable();
    SetPrompt(_("Stopping after the current user..."));
}

void CBatchWindow::OnCancelUser(wxCommandEvent&)
{
    if (m_runner)
        m_runner->CancelCurrentUser();
}

void CBatchWindow::OnBatchEvent(wxThreadEvent& event)
{
    // Copies the note out of the event; reports of every kind are handled here on the window's
    // thread.
    const BatchNote note = event.GetPayload<BatchNote>();
    switch (note.kind) {
    case BatchNote::UserState:
        ShowUserState(note.index, static_cast<veltaris::BatchUserState>(note.value),
                      veltaris::FromUtf8(note.text));
        break;
    case BatchNote::Presence:
        ShowPresence(note.index, static_cast<veltaris::ModulePresence>(note.value));
        break;
    case BatchNote::Status:
        // The enrollment's own progress lines, in the main window's pane and log.
        m_main->PostStatus(veltaris::FromUtf8(note.text));
        break;
    case BatchNote::Finished: ShowFinished(note.summary); break;
    }
}

void CBatchWindow::ShowUserState(size_t index, veltaris::BatchUserState state,
                                 const wxString& detail)
{
    using veltaris::BatchUserState;
    m_rows->SetItem(static_cast<long>(index), ColumnState, StateText(state));
    m_rows->SetItem(static_cast<long>(index), ColumnDetail, detail);
    m_rows->EnsureVisible(static_cast<long>(index));
    switch (state) {
    case BatchUserState::InsertModule:
        SetPrompt(wxString::Format(_("Insert the module for %s"), Address(index)));
        break;
    case BatchUserState::Enrolling:
        SetPrompt(wxString::Format(_("Enrolling %s - leave the module in."), Address(index)));
        break;
    case BatchUserState::Verifying:
        SetPrompt(wxString::Format(_("Verifying the module of %s - leave it in."), Address(index)));
        break;
    case BatchUserState::Done:
    case BatchUserState::Failed:
    // Done, Failed and Skipped each end a user: with three users, two done and one skipped take
    // the gauge to 3, its full range.
    case BatchUserState::Skipped: m_progress->SetValue(static_cast<int>(++m_ended)); break;
    case BatchUserState::Waiting: break;
    }
}

void CBatchWindow::ShowPresence(size_t index, veltaris::ModulePresence presence)
{
    using veltaris::ModulePresence;
    switch (presence) {
    case ModulePresence::None:
        SetPrompt(wxString::Format(_("Insert the module for %s"), Address(index)));
        break;
    case ModulePresence::AlreadyUsed:
        SetPrompt(wxString::Format(_("Remove the finished module, then insert the module for %s"),
                                   Address(index)));
        break;
    case ModulePresence::Several:
        SetPrompt(
            wxString::Format(_("More than one module is plugged in - leave only the module for %s"),
                             Address(index)));
        break;
    case ModulePresence::Unreadable:
        SetPrompt(wxString::Format(_("The modules cannot be listed (see the log file) - check "
                                     "the module for %s"),
                                   Address(index)));
        break;
    case ModulePresence::Ready: break;
    }
}

void CBatchWindow::ShowFinished(const veltaris::BatchSummary& summary)
{
    // The thread may still be returning from Run after it posts Finished, so it is joined before
    // the runner is freed.
    JoinRunner();
    m_runner.reset();
    m_stop->Disable();
    m_cancel->Disable();
    wxString text = wxString::Format(
        _("%s %zu enrolled and verified, %zu failed, %zu skipped, %zu not started. Remove the "
          "last module; the report is %s."),
        summary.stopped ? _("Stopped:") : _("Finished:"), summary.verified, summary.failed,
        summary.skipped, summary.notAttempted, m_reportPath);
    // A problem reported with the summary replaces the counts as the prompt and the logged text.
    if (!summary.problem.empty())
        text = veltaris::FromUtf8(summary.problem);
    SetPrompt(text);
    wxLogMessage("%s", text);
    // A close that OnClose vetoed was waiting for this report; the window now goes.
    if (m_closeWhenEnded)
        Destroy();
}

void CBatchWindow::JoinRunner()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CBatchWindow::OnClose(wxCloseEvent& event)
{
    // With no batch running, or a close that cannot be refused, the window goes at once; the
    // destructor then stops and joins any running batch.
    if (!m_runner || !event.CanVeto()) {
        Destroy();
        return;
    }
    event.Veto();
    // A confirmed close is already waiting for Finished, so the administrator is not asked again.
    if (m_closeWhenEnded)
        return;
    if (wxMessageBox(_("A list enrollment is running. Do you want to cancel the current user, "
                       "stop the list and close the window?"),
                     GetTitle(), wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES)
        return;
    m_closeWhenEnded = true;
    // The vetoed close completes in ShowFinished once the runner reports that it has ended.
    m_runner->StopAndCancel();
    m_stop->Disable();
    m_cancel->Disable();
    SetPrompt(_("Stopping..."));
}
