#pragma once
// Worker threads of the main window and the worker event protocol.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <wx/thread.h>

#include "EnrollContext.h"   // the enrollment's request
#include "ProcedureReport.h" // WorkerEventKind, and how the procedure reports

class CMainWindow;
class wxEvtHandler;

// Window identifiers of the worker events: the protocol's events (6000) and
// the notice that a worker thread has finished its procedure (6001).
enum {
    ID_WORKER_EVENT = 6000,
    ID_WORKER_FINISHED = 6001,
};

// A worker's procedure: in the program a CMainWindow member function such as
// &CMainWindow::Enroll.
using WorkerProcedure = std::function<void(CMainWindow&, std::shared_ptr<void>&)>;

// Counts the worker threads of one window that are alive. Shared (by
// shared_ptr) between the window and its workers, so that it outlives both;
// the window waits on it before it is destroyed.
class WorkerTracker {
public:
    void Started();
    void Finished();
    int Running() const;
    // Blocks until no worker of the window is alive.
    void WaitUntilNoneRunning();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_none;
    int m_running = 0;
};

// Everything one worker needs: the window it runs on, the action's input and
// procedure, and how it tells the window that it has finished.
struct WorkerJob {
    CMainWindow* window = nullptr;                // the procedure runs on it
    veltaris::IProcedureReport* report = nullptr; // receives the Failed report of what escapes
    wxEvtHandler* events = nullptr;               // receives the "worker finished" event
    std::shared_ptr<void> context;                // the action's input, shared with the starter
    WorkerProcedure procedure;
    // The Failed text (UTF-8) for anything thrown that is not a std::exception.
    std::string unknownErrorText;
    std::shared_ptr<WorkerTracker> tracker; // counts this worker while it exists
    int actionId = 0;                       // carried by the "worker finished" event
};

// A detached thread that runs one procedure on the window and deletes itself
// when the procedure has returned.
class CWorkerThread : public wxThread {
public:
    explicit CWorkerThread(WorkerJob job);
    ~CWorkerThread() override;

    // Creating and running the thread (wxThread::Create, wxThread::Run), the
    // two steps that can fail when a worker starts. Virtual so that a test can
    // make them fail as a system out of threads does.
    virtual wxThreadError CreateThread();
    virtual wxThreadError RunThread();

protected:
    // Runs the procedure. Whatever it throws ends the action: a
    // std::exception becomes a Failed event with its what() text, anything
    // else a Failed event with the job's unknown-error text. Then, however
    // the procedure ended, tells the window that the worker has finished.
    ExitCode Entry() override;

private:
    // Calls the procedure; the text of what it threw, or nothing when it
    // returned.
    std::optional<std::string> RunProcedure();
    void PostFinished();

    CMainWindow* m_window;
    veltaris::IProcedureReport* m_report;
    wxEvtHandler* m_events;
    std::shared_ptr<void> m_context;
    WorkerProcedure m_procedure;
    std::string m_unknownErrorText;
    std::shared_ptr<WorkerTracker> m_tracker;
    int m_actionId;
};

// Makes the thread object of a worker (main thread). The window's default
// makes a CWorkerThread; tests put in one whose thread cannot be created or
// run.
using WorkerFactory = std::function<CWorkerThread*(WorkerJob job)>;
