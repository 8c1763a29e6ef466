#include "workerthread.h"

#include <exception>

#include "htmltext.h"
#include "mainwindow.h"

void WorkerTracker::Started()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_running;
}

void WorkerTracker::Finished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_none.notify_all();
}

int WorkerTracker::Running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void WorkerTracker::WaitUntilNoneRunning()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_none.wait(lock, [this] { return m_running == 0; });
}

CWorkerThread::CWorkerThread(CMainWindow* window, std::shared_ptr<void> context,
                             WorkerProcedure procedure, std::shared_ptr<WorkerTracker> tracker,
                             int actionId)
    : wxThread(wxTHREAD_DETACHED),
      m_window(window),
      m_context(std::move(context)),
      m_procedure(std::move(procedure)),
      m_tracker(std::move(tracker)),
      m_actionId(actionId)
{
    m_tracker->Started();
}

CWorkerThread::~CWorkerThread()
{
    // The last touch of anything the window shares; the window may go after it.
    m_context.reset();
    m_tracker->Finished();
}

wxThread::ExitCode CWorkerThread::Entry()
{
    try {
        m_procedure(*m_window, m_context);
    } catch (const std::exception& e) {
        m_window->PostWorkerEvent(WorkerEventKind::Failed, veltaris::FromUtf8(e.what()));
    }
    wxThreadEvent finished(wxEVT_THREAD, ID_WORKER_FINISHED);
    finished.SetInt(m_actionId);
    wxQueueEvent(m_window, finished.Clone());
    return 0;
}
