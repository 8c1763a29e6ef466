#include "workerthread.h"

#include <exception>
#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

#include <wx/event.h>
#include <wx/scopeguard.h>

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

CWorkerThread::CWorkerThread(WorkerJob job)
    : wxThread(wxTHREAD_DETACHED),
      m_window(job.window),
      m_report(job.report),
      m_events(job.events),
      m_context(std::move(job.context)),
      m_procedure(std::move(job.procedure)),
      m_unknownErrorText(std::move(job.unknownErrorText)),
      m_tracker(std::move(job.tracker)),
      m_actionId(job.actionId)
{
    m_tracker->Started();
}

CWorkerThread::~CWorkerThread()
{
    // The last touch of anything the window shares; the window may go after it.
    m_context.reset();
    m_tracker->Finished();
}

wxThreadError CWorkerThread::CreateThread()
{
    return Create();
}

wxThreadError CWorkerThread::RunThread()
{
    return Run();
}

wxThread::ExitCode CWorkerThread::Entry()
{
    // However the procedure ends, even when the thread is cancelled in it.
    wxON_BLOCK_EXIT_THIS0(CWorkerThread::PostFinished);
    if (const auto failure = RunProcedure())
        m_report->Result(WorkerEventKind::Failed, *failure);
    return 0;
}

std::optional<std::string> CWorkerThread::RunProcedure()
{
    try {
        m_procedure(*m_window, m_context);
        return std::nullopt;
#ifdef __GLIBCXX__
    } catch (const abi::__forced_unwind&) {
        throw; // a cancelled thread must unwind to its end
#endif
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        // Nothing may leave the worker unreported: the window would wait for
        // the action's final event for the rest of the run.
        return m_unknownErrorText;
    }
}

void CWorkerThread::PostFinished()
{
    wxThreadEvent finished(wxEVT_THREAD, ID_WORKER_FINISHED);
    finished.SetInt(m_actionId);
    wxQueueEvent(m_events, finished.Clone());
}
