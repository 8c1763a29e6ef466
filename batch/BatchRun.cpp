/*
 * Runs a list enrollment. Run walks the planned users in order. For each user, RunUser waits for a
 * module not yet used, picks the PIN, saves a provisional report row, enrolls and verifies, and
 * saves the final row. Stop, CancelCurrentUser and StopAndCancel set flags under m_mutex, cancel
 * the current user's token and wake Sleep, so they can end a wait for a module or an enrollment in
 * progress. Each change to the report is written to the file before the run goes on, and a failed
 * write ends the batch. Progress reaches the observer as state changes, module presence and status
 * lines.
 */
#include "BatchRun.h"

#include <exception>

#include "Enrollment.h"
#include "ILogTarget.h"
#include "KrymHelper.h"
#include "ModuleCheck.h"
#include "ProcedureReport.h"
#include "ProcedureText.h"
#include "VeltarisApiHelper.h"
#include "secret.h"

namespace veltaris {

namespace {

// One user's enrollment reports: its progress lines go to the batch's
// observer, its end is kept for the batch.
class UserReport : public IProcedureReport {
public:
    // Collects the outcome of one RunEnrollment call while passing its status lines to the
    // observer under the user's index.
    UserReport(IBatchObserver& observer, size_t index) : m_observer(observer), m_index(index) {}

    void Status(const std::string& html) override { m_observer.Status(m_index, html); }
    void Result(WorkerEventKind kind, const std::string& resultText) override
    {
        kindSeen = kind;
        text = resultText;
    }
    // Only records the request; EnrollAndVerify decides whether to skip or reissue.
    void AskReissue() override { kindSeen = WorkerEventKind::AskReissue; }

    // The defaults mean that an enrollment which never reports a result counts as failed, with
    // this text.
    WorkerEventKind kindSeen = WorkerEventKind::Failed;
    std::string text = "The enrollment ended without a result.";

private:
    IBatchObserver& m_observer;
    size_t m_index;
};

} // namespace

const char* UserStateText(BatchUserState state)
{
    switch (state) {
    case BatchUserState::Waiting: return "waiting";
    case BatchUserState::InsertModule: return "insert module";
    case BatchUserState::Enrolling: return "enrolling";
    case BatchUserState::Verifying: return "verifying";
    case BatchUserState::Done: return "done";
    case BatchUserState::Failed: return "failed";
    case BatchUserState::Skipped: return "skipped";
    }
    // Reached only for a value outside the enum.
    return "";
}

// The working report starts as a copy of the earlier report. Rows of users outside this run stay
// in the file, and drawn PINs from a previous run can be reused.
BatchRunner::BatchRunner(IBatchObserver& observer, VeltarisApiHelper& api,
                         IEnrollmentSettings& settings, halvor::ILogTarget& log, BatchPlan plan)
    : m_observer(observer), m_api(api), m_settings(settings), m_log(log), m_plan(std::move(plan)),
      m_report(m_plan.earlier)
{}

BatchRunner::~BatchRunner() = default;

void BatchRunner::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
}

void BatchRunner::CancelCurrentUser()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelUser = true;
    // Cancelling the token also ends the module-layer call in progress. The flag stays set until
    // BeginUser resets it for the next user.
    m_userCancel.cancel();
    m_wake.notify_all();
}

void BatchRunner::StopAndCancel()
{
    // Both flags are set under one lock, so no waiter sees only one of them.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_cancelUser = true;
    m_userCancel.cancel();
    m_wake.notify_all();
}

bool BatchRunner::StopRequested()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

bool BatchRunner::CancelRequested()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelUser;
}

bool BatchRunner::Sleep(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns true when woken by a stop or cancel and false on timeout. The predicate also covers
    // flags set before the wait began and spurious wakeups.
    return m_wake.wait_for(lock, time, [this] { return m_stop || m_cancelUser; });
}

void BatchRunner::BeginUser()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelUser = false;
    // Each user gets a new source because a cancelled source stays cancelled; the API helper only
    // sees the current user's token.
    m_userCancel = pplx::cancellation_token_source();
    m_api.SetCancellation(m_userCancel.get_token());
}

void BatchRunner::Run()
{
    size_t index = 0;
    for (; index < m_plan.users.size(); ++index) {
        // The loop ends at the first stop request or StopBatch, and index then tells where it
        // stopped.
        if (StopRequested() || RunUser(index) == UserEnd::StopBatch)
            break;
    }
    m_summary.stopped = index < m_plan.users.size();
    // Users counted by End are subtracted. For 10 users where 4 were verified, 1 failed and the
    // sixth was stopped while waiting, the result is 5 not attempted.
    m_summary.notAttempted =
        m_plan.users.size() - m_summary.verified - m_summary.failed - m_summary.skipped;
    // %u, not %zu: the Windows build checks this format as the system's
    // printf, which has no z.
    m_log.log(halvor::LOG_INFO,
              "List enrollment ended: %u enrolled and verified, %u failed, %u skipped, %u "
              "not attempted.",
              static_cast<unsigned>(m_summary.verified), static_cast<unsigned>(m_summary.failed),
              static_cast<unsigned>(m_summary.skipped), static_cast<unsigned>(m_summary.notAttempted));
    m_observer.Finished(m_summary);
}

BatchRunner::UserEnd BatchRunner::RunUser(size_t index)
{
    const BatchUser& user = m_plan.users[index];
    const ReportRow* earlier = m_plan.earlier.Find(user.email);
    // A user verified in an earlier run counts as verified without a module, and the report keeps
    // its old row.
    if (earlier != nullptr && earlier->result == BatchResult::EnrolledAndVerified) {
        ++m_summary.verified;
        m_observer.UserState(index, BatchUserState::Done, Tr("Enrolled in an earlier run."));
        return UserEnd::Next;
    }
    // Resets the cancel flag and token before waiting, so a cancel aimed at the previous user does
    // not carry over.
    BeginUser();
    m_observer.UserState(index, BatchUserState::InsertModule, {});
    // The first callback rejects serials already used, the Sleep callback lets a stop or cancel
    // end the wait, and the last one passes module presence to the observer.
    const std::optional<PresentModule> module = WaitForNextModule(
        [&](const std::string& serial) { return UsedModule(serial, user.email); },
        m_plan.pollInterval, [this](auto time) { return Sleep(time); },
        [&](ModulePresence presence) { m_observer.ModulePresenceChanged(index, presence); });

    ReportRow row;
    row.email = user.email;
    if (!module) {
        // No module without a cancel means the wait ended for a stop. The user is set back to
        // Waiting and counted as not attempted.
        if (!CancelRequested()) { // a Stop: the user was not attempted
            m_observer.UserState(index, BatchUserState::Waiting, {});
            return UserEnd::StopBatch;
        }
        // A cancel during the wait records the user as failed, and the batch moves on if the
        // report is saved.
        row.failure = Tr("User enrollment was cancelled.");
        End(index, row);
        return Save(index) ? UserEnd::Next : UserEnd::StopBatch;
    }
    row.moduleSerial = module->serial;
    SecretText pin;
    try {
        // A failure while the PIN is chosen becomes the user's failure text.
        pin = SecretText(PinFor(user, row));
    } catch (const std::exception& e) {
        row.failure = e.what();
        End(index, row);
        return Save(index) ? UserEnd::Next : UserEnd::StopBatch;
    }
    // The row (with a drawn PIN) is on the disk before the module is touched:
    // a module that a killed program left with that PIN is completed with it
    // when the list is resumed.
    row.failure = Tr("The enrollment did not finish.");
    // Until End replaces it, the row stays Failed with the "did not finish" text, which is what a
    // killed program leaves in the file.
    row.time = ReportTimeNow();
    m_report.Put(row);
    if (!Save(index))
        return UserEnd::StopBatch;
    EnrollAndVerify(index, pin, *module, row);
    // Set whatever the outcome, so the next user cannot be given the same module.
    m_lastSerial = module->serial;
    End(index, row);
    return Save(index) ? UserEnd::Next : UserEnd::StopBatch;
}

bool BatchRunner::UsedModule(const std::string& serial, const std::string& email) const
{
    // The module just used is refused. A serial found on another user's row is refused too, while
    // one on this user's own row is allowed, so an interrupted user can be completed on the same
    // module.
    if (!m_lastSerial.empty() && serial == m_lastSerial)
        return true;
    for (const ReportRow& row : m_report.Rows())
        if (!serial.empty() && row.moduleSerial == serial && row.email != email)
            return true;
    return false;
}

std::string BatchRunner::PinFor(const BatchUser& user, ReportRow& row)
{
    // A PIN from the list is used as it is and never stored in the row.
    if (!user.pin.empty())
        return user.pin;
    const ReportRow* earlier = m_report.Find(user.email);
    // A drawn PIN already in the report for this user, including the one from a provisional row,
    // is reused, since the module may already hold it; otherwise a new one of pinLength digits is
    // drawn.
    row.generatedPin = earlier != nullptr && !earlier->generatedPin.empty()
                           ? earlier->generatedPin
                           : GenerateNumericPin(m_plan.pinLength);
    return row.generatedPin;
}

void BatchRunner::EnrollAndVerify(size_t index, const std::string& pin, const PresentModule& module,
                                  ReportRow& row)
{
    m_observer.UserState(index, BatchUserState::Enrolling, {});
    EnrollContext request;
    request.email = m_plan.users[index].email;
    request.pin = pin;
    try {
        EnrollmentFacts facts;
        UserReport first(m_observer, index);
        UserReport second(m_observer, index);
        // Points at whichever enrollment ran last, and its outcome decides.
        UserReport* report = &first;
        RunEnrollment(first, m_api, request, m_settings, m_log, &facts);
        if (first.kindSeen == WorkerEventKind::AskReissue) {
            // The row keeps Failed by default, so each early return below leaves it failed unless
            // the result was set.
            if (m_plan.existing == ExistingCertificate::Skip) {
                row.result = BatchResult::Skipped;
                row.failure = Tr("The device already holds the user's certificate; it was left "
                                 "as it was.");
                return;
            }
            request.reissue = true;
            report = &second;
            // The reissue shares facts with the first run, so facts.alias comes from whichever run
            // filled it last.
            RunEnrollment(second, m_api, request, m_settings, m_log, &facts);
        }
        if (report->kindSeen != WorkerEventKind::EnrollSucceeded) {
            row.failure = report->text;
            return;
        }
        m_observer.UserState(index, BatchUserState::Verifying, {});
        KrymHelper krym(m_log);
        KrymCertificateFacts certificate;
        // An empty text from the module check means the certificate and PIN were confirmed on the
        // module.
        row.failure = CheckEnrolledModule(krym, module, facts.alias, pin, certificate);
        if (row.failure.empty()) {
            row.result = BatchResult::EnrolledAndVerified;
            row.certificateSerial = certificate.serial;
            row.notAfter = certificate.notAfter;
        }
    } catch (const std::exception& e) {
        // What the module layer throws when it is set up.
        row.failure = e.what();
    }
}

void BatchRunner::End(size_t index, ReportRow& row)
{
    row.time = ReportTimeNow();
    // Every result other than success gets a reason, so the report's failure column is never empty
    // for a failed or skipped row.
    if (row.result != BatchResult::EnrolledAndVerified && row.failure.empty())
        row.failure = Tr("The enrollment failed.");
    m_report.Put(row);
    const BatchUserState state = row.result == BatchResult::EnrolledAndVerified
                                     ? BatchUserState::Done
                                 : row.result == BatchResult::Skipped ? BatchUserState::Skipped
                                                                      : BatchUserState::Failed;
    // Each user reaching End is counted once here, which Run relies on when it works out the users
    // not attempted.
    switch (row.result) {
    case BatchResult::EnrolledAndVerified: ++m_summary.verified; break;
    case BatchResult::Skipped: ++m_summary.skipped; break;
    case BatchResult::Failed: ++m_summary.failed; break;
    }
    m_log.log(halvor::LOG_INFO, "List enrollment of %s on module %s: %s%s%s", row.email.c_str(),
              row.moduleSerial.empty() ? "(none)" : row.moduleSerial.c_str(),
              ResultText(row.result), row.failure.empty() ? "" : ": ", row.failure.c_str());
    m_observer.UserState(index, state, row.failure);
}

bool BatchRunner::Save(size_t index)
{
    // Writes the whole report each time. A failed write records the problem, names the user and
    // stops the batch.
    const std::string problem = WriteReportFile(m_plan.reportPath, m_report);
    if (problem.empty())
        return true;
    m_summary.problem = FormatTr("The report could not be written, so the list enrollment "
                                 "stopped after %s: %s",
                                 m_plan.users[index].email.c_str(), problem.c_str());
    m_log.log(halvor::LOG_ERROR, m_summary.problem);
    return false;
}

} // namespace veltaris
