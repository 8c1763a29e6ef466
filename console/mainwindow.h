#pragma once
// The main window of the Veltaris Device Enroller and its reaction to worker
// events.
#include <memory>
#include <utility>

#include <wx/frame.h>

#include "ProcedureReport.h"
#include "VeltarisApiHelper.h"
#include "batchwindow.h"
#include "krym.h"
#include "statuslines.h"
#include "workerthread.h"

class KrymHelper;
class wxButton;
class wxCloseEvent;
class wxHtmlWindow;
class wxMenu;
class wxTextCtrl;
class wxThreadEvent;

// Window identifiers.
enum {
    ID_MAIN_WINDOW = 10000,
    ID_ADMIN_EMAIL = 10001,
    ID_NEW_USER_EMAIL = 10002,
    ID_HTML = 10003,
    ID_LOGIN = 10004,
    ID_ENROLL = 10005,
    ID_PIN = 10006,
    ID_CANCEL_LOGIN = 10007,  // beside Login
    ID_CANCEL_ENROLL = 10008, // beside Enroll New User Device
    ID_ENROLL_LIST = 10009,   // Tools > Enroll a list of users...
};

// The two kinds of action, each with its own Cancel button.
enum class ActionKind { Login, Enrollment };

// The window receives the procedures' reports (IProcedureReport) from their
// worker threads as worker events.
class CMainWindow : public wxFrame, public veltaris::IProcedureReport {
public:
    // Creates the frame (window name "frame") and its controls; reads the
    // server URL from the configuration store; fits and centres the window.
    CMainWindow(wxWindow* parent, wxWindowID id = ID_MAIN_WINDOW,
                const wxString& title = "Veltaris Device Enrollment",
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Waits until no worker of the window is alive, and logs the outcome of
    // worker events still queued, before the window goes.
    ~CMainWindow() override;

    // Posts a Status event with `text` (any thread). The text is HTML: put
    // outside values in it only through veltaris::EscapeHtml.
    void PostStatus(const wxString& text);
    // Posts a worker event of `kind` with `text` (any thread).
    void PostWorkerEvent(WorkerEventKind kind, const wxString& text = wxEmptyString);

    // The procedures' reports (any thread), posted as worker events: a Status
    // event, the final event, an AskReissue event.
    void Status(const std::string& html) override;
    void Result(WorkerEventKind kind, const std::string& text) override;
    void AskReissue() override;

    // Starts a detached worker that runs `procedure` with this window and
    // `context` (main thread only); `unknownErrorText` is the Failed text for
    // anything the procedure throws that is not a std::exception (a generic
    // text when empty). Otherwise an action is running from now until its
    // final event arrives: both buttons are disabled meanwhile.
    // Throws std::runtime_error "Can't create thread!" when the thread cannot
    // be created; nothing has changed then. Throws "Can't run thread!" when
    // the created thread cannot be started; the action has then ended as a
    // failed one (its thread ends without running the procedure).
    // `kind` says which Cancel button is enabled while it runs.
    void StartWorker(std::shared_ptr<void> context, WorkerProcedure procedure,
                     const wxString& unknownErrorText = wxEmptyString,
                     ActionKind kind = ActionKind::Enrollment);

    // True once the administrator has cancelled the running action (any
    // thread; procedures check it between their steps). The session's server
    // waits end by themselves then (pplx::task_canceled).
    bool CancelRequested() const { return m_api.CancelRequested(); }

    // Worker procedures (run on a worker thread); they hand over to the
    // procedures of veltaris::RunEnrollment and veltaris::RunAdminLogin.
    // Certificate enrollment; `context` is an EnrollContext.
    void Enroll(std::shared_ptr<void>& context);
    // Administrator login; `context` is a std::string (UTF-8).
    void AdminLogin(std::shared_ptr<void>& context);

    // Device preparation, on the enrollment's worker thread (the procedures
    // of ModulePreparation.h, with this window's reports and the settings
    // store). Each throws msg_exception with a text for the user when it
    // fails, and leaves no session open and the module library finalised.
    //
    // Makes sure that exactly one module is plugged in and that it is
    // initialised: a new module gets the token label (blank-padded to 32
    // bytes), the security-officer PIN and the user PIN. `soPin` empty means
    // that none is configured: a new module is then refused before anything
    // is written to it; a module initialised before does not need it.
    // Returns the module's slot.
    CK_SLOT_ID PrepareDevice(const std::string& label, const std::string& soPin,
                             const std::string& pin);
    // True when the module holds one private key labelled `alias`, false when
    // none; more than one is a failure.
    bool HasExistingKeyPair(KrymHelper& krym, CK_SLOT_ID slot, const std::string& alias,
                            const std::string& pin);
    // True when the module holds one certificate labelled `alias` (its handle
    // goes to `certificate`), false when none; more than one is a failure.
    bool HasExistingCertificate(KrymHelper& krym, CK_SLOT_ID slot, const std::string& alias,
                                const std::string& pin, CK_OBJECT_HANDLE& certificate);

    // The procedures that the Login button and the Enroll button (and a Yes to
    // the re-issue question) run: &CMainWindow::AdminLogin and
    // &CMainWindow::Enroll unless replaced here (tests run their own).
    void SetActionProcedures(WorkerProcedure login, WorkerProcedure enroll);
    // How StartWorker makes a worker's thread object (tests make threads that
    // cannot be created or run).
    void SetWorkerFactory(WorkerFactory factory);

    // How the window asks for the list of users and the report (the
    // toolkit's file dialog unless replaced here; tests choose files
    // themselves).
    void SetFileChooser(FileChooser chooser);
    // The open list enrollment window, or null.
    CBatchWindow* BatchWindow() const { return m_batchWindow; }
    // The list enrollment window is going: the window's controls are back.
    void BatchWindowClosed();

    // True from StartWorker until the action's final event has been handled.
    bool IsActionRunning() const { return m_actionRunning; }
    // Worker threads of this window that are alive (any thread).
    int RunningWorkers() const { return m_workers->Running(); }
    // Progress lines shown since the window opened (the pane keeps the newest).
    size_t StatusLinesShown() const { return m_statusLines.Total(); }
    // The server URL read from the configuration store at construction.
    const wxString& GetServerURL() const { return m_serverURL; }
    // The window's server session, for procedures set with
    // SetActionProcedures (tests); like the window's own, they use it on
    // their worker only.
    VeltarisApiHelper& Session() { return m_api; }

private:
    void CreateControls();

    void OnLogin(wxCommandEvent& event);
    void OnEnroll(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnSettings(wxCommandEvent& event);
    void OnWorkerEvent(wxThreadEvent& event);
    void OnWorkerFinished(wxThreadEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnEnrollList(wxCommandEvent& event);
    // The list of users chosen for a list enrollment, and the report of an
    // earlier run of it when the administrator resumes that; false (after a
    // box that says why) when the list cannot be used.
    bool ReadBatchSetup(BatchSetup& setup);

    // Cancels the running action: its procedure stops at its next step, a
    // server wait at once.
    void RequestCancel();
    // The action's final event while the window waits to close: logged, and
    // the window closes.
    void CloseAfterAction(WorkerEventKind kind, const wxString& text);
    // A status line: to the log and the pane.
    void ShowStatusLine(const wxString& text);
    // Takes the events still queued for this window off the queue and logs
    // the worker events among them (the window is going).
    void LogQueuedWorkerEvents();
    // Button states after an action's final event.
    void EndAction();
    // The session dropped the login of the previous server (the server URL
    // names another origin now): back to the logged-out state.
    void EndLoginForNewServer();
    // False, after a status line and a box that say why, when the session's
    // server URL must not receive the administrator's credentials (a value
    // from the settings file: the settings dialog refuses such URLs).
    bool ServerURLUsable();
    // The Enroll button's checks of the PIN and e-mail fields; shows the
    // box of the first one that fails and returns false then.
    bool EnrollFieldsValid();
    // The window is going: worker events are only logged from now on.
    void LogLateWorkerEvent(WorkerEventKind kind, const wxString& text);

    wxTextCtrl* m_adminEmail = nullptr;
    wxButton* m_loginButton = nullptr;
    wxTextCtrl* m_newUserEmail = nullptr;
    wxTextCtrl* m_pin = nullptr;
    wxButton* m_enrollButton = nullptr;
    wxButton* m_cancelLoginButton = nullptr;  // enabled only while a login runs
    wxButton* m_cancelEnrollButton = nullptr; // enabled only while an enrollment runs
    wxHtmlWindow* m_html = nullptr;
    // The pane's newest lines (every line also goes to the log).
    CStatusLines m_statusLines{300, 100};
    wxMenu* m_toolsMenu = nullptr;
    // The server session for the window's whole life; workers use it.
    VeltarisApiHelper m_api;
    // The server URL read from the configuration store at construction.
    wxString m_serverURL;

    WorkerProcedure m_loginProcedure = &CMainWindow::AdminLogin;
    WorkerProcedure m_enrollProcedure = &CMainWindow::Enroll;
    WorkerFactory m_workerFactory = [](WorkerJob job) { return new CWorkerThread(std::move(job)); };

    // Action and button state (main thread only).
    bool m_loggedIn = false;       // an administrator login succeeded
    bool m_enrollUnlocked = false; // the Enroll button may be enabled
    bool m_actionRunning = false;  // a worker's final event is outstanding
    int m_actionId = 0;            // the current action, for OnWorkerFinished
    bool m_closing = false;        // the window is going
    // The current action's cancellation (a new source for every action).
    pplx::cancellation_token_source m_cancelSource;
    bool m_closeWhenActionEnds = false; // a close cancelled the running action
    std::shared_ptr<WorkerTracker> m_workers = std::make_shared<WorkerTracker>();
    // The list enrollment window while it is open; no other action runs then.
    CBatchWindow* m_batchWindow = nullptr;
    FileChooser m_fileChooser;

    wxDECLARE_EVENT_TABLE();
};
