#pragma once
// A list enrollment: the users of a list one after another, each on a module
// that the administrator plugs in when asked, enrolled as a single enrollment
// is, then verified, with a report that is rewritten as each user ends.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pplx/pplxtasks.h>

#include "BatchList.h"
#include "BatchReport.h"
#include "GeneratedPin.h"
#include "ModuleWait.h"

namespace halvor {
class ILogTarget;
}
class VeltarisApiHelper;

namespace veltaris {

class IEnrollmentSettings;

enum class BatchUserState {
    Waiting,      // not yet attempted
    InsertModule, // the user's module is awaited
    Enrolling,
    Verifying,
    Done, // enrolled and verified (now or in the run that is resumed)
    Failed,
    Skipped,
};

// The state as the batch window names it.
const char* UserStateText(BatchUserState state);

// What the batch does with a module that already holds the user's certificate.
enum class ExistingCertificate {
    Skip,
    Reissue,
};

struct BatchPlan {
    std::vector<BatchUser> users;
    std::string reportPath;
    // The report of the run that is resumed: its users that were enrolled and
    // verified are not asked for again, its drawn PINs are used again, and
    // all its rows stay in the report. Empty for a new list enrollment.
    BatchReport earlier;
    ExistingCertificate existing = ExistingCertificate::Skip;
    size_t pinLength = kDefaultGeneratedPinLength;
    std::chrono::milliseconds pollInterval{250};
};

struct BatchSummary {
    size_t verified = 0; // enrolled and verified, in this run or the one resumed
    size_t failed = 0;
    size_t skipped = 0;
    size_t notAttempted = 0; // left by a Stop
    bool stopped = false;
    std::string problem; // the report could not be written: the batch ended there
};

// Hears the batch on its worker thread; texts are UTF-8.
class IBatchObserver {
public:
    virtual ~IBatchObserver() = default;
    // A user's new state; `detail` says why a user failed or was skipped.
    virtual void UserState(size_t index, BatchUserState state, const std::string& detail) = 0;
    // What is plugged in while the user's module is awaited.
    virtual void ModulePresenceChanged(size_t index, ModulePresence presence) = 0;
    // A progress line of the user's enrollment (HTML, as a single
    // enrollment's).
    virtual void Status(size_t index, const std::string& html) = 0;
    // The last report: the batch has ended.
    virtual void Finished(const BatchSummary& summary) = 0;
};

class BatchRunner {
public:
    // `api` is logged in; nothing else uses it while the batch runs.
    BatchRunner(IBatchObserver& observer, VeltarisApiHelper& api, IEnrollmentSettings& settings,
                halvor::ILogTarget& log, BatchPlan plan);
    ~BatchRunner();

    // Runs the batch on the calling (worker) thread until every user has been
    // attempted, a Stop, or a report that cannot be written; ends with
    // Finished.
    void Run();
    // Any thread: no user starts after the current one (a wait for a module
    // ends at once, its user stays unattempted).
    void Stop();
    // Any thread: the current user ends as a cancelled single enrollment
    // does (a server wait at once, module work at its next step), and the
    // batch goes on with the next one.
    void CancelCurrentUser();
    // Any thread: both at once, so that the current user always ends as a
    // cancelled one (closing the window during a list).
    void StopAndCancel();

private:
    enum class UserEnd {
        Next,
        StopBatch,
    };
    UserEnd RunUser(size_t index);
    void BeginUser();
    // Sleeps up to `time`; true when the current wait is to end.
    bool Sleep(std::chrono::milliseconds time);
    bool StopRequested();
    // The module finished last, or one that the report gives another user.
    bool UsedModule(const std::string& serial, const std::string& email) const;
    bool CancelRequested();
    std::string PinFor(const BatchUser& user, ReportRow& row);
    void EnrollAndVerify(size_t index, const std::string& pin, const PresentModule& module,
                         ReportRow& row);
    void End(size_t index, ReportRow& row);
    bool Save(size_t index);

    IBatchObserver& m_observer;
    VeltarisApiHelper& m_api;
    IEnrollmentSettings& m_settings;
    halvor::ILogTarget& m_log;
    BatchPlan m_plan;
    BatchReport m_report;
    BatchSummary m_summary;
    std::string m_lastSerial; // the module finished last

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_cancelUser = false;
    pplx::cancellation_token_source m_userCancel;
};

} // namespace veltaris
