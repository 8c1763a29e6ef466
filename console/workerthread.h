#pragma once
// Worker threads of the main window and the worker event protocol.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <wx/thread.h>

class CMainWindow;

// The request record of one enrollment, shared between the window and its
// worker.
struct EnrollContext {
    std::string email;    // UTF-8, as typed
    std::string pin;      // UTF-8, as typed
    bool reissue = false; // replace the certificate already on the module
};

// The kind of a worker event (the event's integer). No event uses -1; the
// window ignores every other value.
enum class WorkerEventKind : int {
    Status = 0,          // one progress line (PostStatus)
    LoginSucceeded = 1,  // empty text
    EnrollSucceeded = 2, // empty text
    Failed = -2,         // the message to show
    AskReissue = -3,     // empty text: the module already holds the certificate
};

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

// A detached thread that runs one procedure on the window and deletes itself
// when the procedure has returned.
class CWorkerThread : public wxThread {
public:
    CWorkerThread(CMainWindow* window, std::shared_ptr<void> context, WorkerProcedure procedure,
                  std::shared_ptr<WorkerTracker> tracker, int actionId);
    ~CWorkerThread() override;

protected:
    // Runs the procedure; an escaping std::exception becomes a Failed event
    // with its what() text. Then tells the window that the worker finished.
    ExitCode Entry() override;

private:
    CMainWindow* m_window;
    std::shared_ptr<void> m_context;
    WorkerProcedure m_procedure;
    std::shared_ptr<WorkerTracker> m_tracker;
    int m_actionId;
};
