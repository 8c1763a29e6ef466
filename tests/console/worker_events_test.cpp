// Workers, worker events and the window's reaction to each kind, on the real
// window; and the window's own safeguards: one action at a time, no close
// while a worker runs (a forced close waits for it), outside values escaped,
// and no lock-up whatever way a worker fails to start or to end.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/evtloop.h>

#include "guisupport.h"
#include "htmltext.h"

namespace {

using gui::Gate;
using gui::WindowTest;

// Kind numbers for Post(kind, text). The EventKind table maps each one: 0 adds a status line, 1 is
// a login success, 2 is an enrollment success, -2 is a failure, -3 is the re-issue question and -4
// is a cancellation. Any other number is ignored.
constexpr int kStatus = 0, kLogin = 1, kEnroll = 2, kFailed = -2, kAsk = -3, kCancelled = -4;

class WorkerEvents : public WindowTest {
protected:
    // The enabled state of the three controls that an action switches. Comparing them as one value
    // lets a single expectation check all three at once.
    struct States {
        bool login, adminEmail, enroll;
        bool operator==(const States& o) const
        {
            return login == o.login && adminEmail == o.adminEmail && enroll == o.enroll;
        }
    };
    States Now() const
    {
        return {LoginButton()->IsEnabled(), AdminEmail()->IsEnabled(), EnrollButton()->IsEnabled()};
    }
    // Starts a worker that runs `body` and waits until its thread has ended.
    void RunWorker(std::function<void(CMainWindow&)> body, size_t boxesAfter)
    {
        // The worker gets no context. Its procedure ignores the shared pointer it is handed.
        // `body` is copied into the lambda, so it outlives this call.
        window->StartWorker(nullptr, [body](CMainWindow& w, std::shared_ptr<void>&) { body(w); });
        // RunningWorkers() reaching zero is not enough on its own, because the worker's final
        // event may still wait in the queue. The wait also needs the action to have ended and
        // `boxesAfter` boxes to have been shown. A test whose worker posts no final event passes
        // 0.
        ASSERT_TRUE(gui::PumpUntil([&] {
            return window->RunningWorkers() == 0 && !window->IsActionRunning() &&
                   boxes.shown.size() >= boxesAfter;
        }));
    }
    void LogIn()
    {
        // The login is simulated by posting the success event directly, so no login procedure
        // runs. A disabled Login button is the state that event leaves, and the success box is
        // dropped so later counts see only the test's own boxes.
        Post(kLogin);
        ASSERT_TRUE(gui::PumpUntil([&] { return !LoginButton()->IsEnabled(); }));
        boxes.shown.clear();
    }
};


// One row of the event table: whether to log in first, the kind and text to post, the three
// enabled states expected afterwards, and the box expected with its caption and button and icon
// bits.
struct KindCase {
    const char* what;
    bool loggedInBefore;
    int kind;
    const char* text;
    bool login, adminEmail, enroll; // afterwards
    const char* message;            // the box; nullptr: none
    const char* caption;
    long buttonsAndIcon;
    const char* paneAfter = ""; // what the pane shows afterwards
};

// gtest prints a parameter through this overload, so a failing row is named only by its `what`
// text.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

class EventKind : public WorkerEvents, public testing::WithParamInterface<KindCase> {};

TEST_P(EventKind, ButtonStatesAndBox)
{
    const KindCase& c = GetParam();
    // The enrollment rows start logged in, because the window's reaction to a failure or
    // cancellation depends on whether a login has succeeded.
    if (c.loggedInBefore)
        LogIn();
    // The No answers the re-issue question in that row. With No, no second enrollment starts, so
    // the row ends with its single box.
    boxes.Answer({wxID_NO});
    Post(c.kind, wxString::FromUTF8(c.text));
    // The posted event is handled here on the test's thread, so the checks below see its full
    // effect.
    ASSERT_TRUE(gui::HandleQueuedEvents(window));

    EXPECT_EQ(Now(), (States{c.login, c.adminEmail, c.enroll})) << c.what;
    EXPECT_EQ(PaneText(), c.paneAfter) << c.what;
    if (!c.message) {
        EXPECT_TRUE(boxes.shown.empty()) << c.what;
        return;
    }
    ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
    EXPECT_EQ(boxes.shown[0].message, c.message) << c.what;
    EXPECT_EQ(boxes.shown[0].caption, c.caption) << c.what;
    // Only button and icon bits are compared. Other style bits are left out, and wxCENTRE is
    // checked on its own below.
    const long mask = wxOK | wxYES_NO | wxCANCEL | wxICON_WARNING | wxICON_INFORMATION |
                      wxICON_QUESTION | wxICON_ERROR;
    EXPECT_EQ(boxes.shown[0].style & mask, c.buttonsAndIcon) << c.what;
    EXPECT_TRUE(boxes.shown[0].style & wxCENTRE) << c.what;
}

// Failures and cancellations re-enable Login only when no login has succeeded before, while Enroll
// is enabled after every one of them. A status line appends a newline and its text to the pane.
// Kinds -1 and 3 change nothing in either state.
INSTANTIATE_TEST_SUITE_P(
    Table, EventKind,
    testing::Values(
        KindCase{"login succeeded", false, kLogin, "", false, false, true,
                 "Admin login succeeded - remove the admin key now.", "",
                 wxOK | wxICON_INFORMATION},
        KindCase{"login failed", false, kFailed, "Failed to log-in: unknown user", true, true, true,
                 "Failed to log-in: unknown user", "Error", wxOK | wxICON_WARNING},
        KindCase{"enrollment succeeded", true, kEnroll, "", false, false, true,
                 "User enrollment succeeded.", "", wxOK | wxICON_INFORMATION},
        KindCase{"enrollment failed", true, kFailed, "Failed to verify user: gone", false, false,
                 true, "Failed to verify user: gone", "Error", wxOK | wxICON_WARNING},
        KindCase{"login cancelled", false, kCancelled, "The login was cancelled.", true, true, true,
                 "The login was cancelled.", "", wxOK | wxICON_INFORMATION},
        KindCase{"enrollment cancelled", true, kCancelled, "User enrollment was cancelled.", false,
                 false, true, "User enrollment was cancelled.", "", wxOK | wxICON_INFORMATION},
        KindCase{"re-issue question, No", true, kAsk, "", false, false, true,
                 "Do you want to re-issue the certificate?", "Retry", wxYES_NO | wxICON_QUESTION},
        KindCase{"status line", false, kStatus, "a line", true, true, false, nullptr, nullptr, 0,
                 "\na line"},
        KindCase{"kind -1 is ignored", false, -1, "minus one", true, true, false, nullptr,
                 nullptr, 0},
        KindCase{"kind 3 is ignored", false, 3, "three", true, true, false, nullptr, nullptr, 0},
        KindCase{"kind -1 is ignored after login", true, -1, "x", false, false, true, nullptr,
                 nullptr, 0},
        KindCase{"kind 3 is ignored after login", true, 3, "x", false, false, true, nullptr,
                 nullptr, 0}));

TEST_F(WorkerEvents, UnknownKindsChangeNothingAtAll)
{
    const auto logBefore = LogTexts();
    // Negative, large and positive unknown kinds, each with markup in its text. None of them may
    // reach the pane, the log or a box.
    for (int kind : {-1, 3, 4, -5, 6000, -100}) {
        Post(kind, "<b>ignored</b>");
    }
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(PaneText(), "");
    EXPECT_EQ(LogTexts(), logBefore);
    // The starting state: Login and the admin email are usable, and Enroll is disabled until an
    // action has ended.
    EXPECT_EQ(Now(), (States{true, true, false}));
}

TEST_F(WorkerEvents, StatusLinesThenSuccessInPostingOrderInPaneAndLog)
{
    RunWorker(
        [](CMainWindow& w) {
            w.PostStatus("Looking up the user...");
            w.PostStatus("Preparing the device...");
            // The percent signs show that the text is not used as a format string, because it
            // appears unchanged in both the pane and the log.
            w.PostStatus("100% of 3 steps: %s %d");
            w.PostWorkerEvent(WorkerEventKind::EnrollSucceeded);
        },
        1);
    // Each line is preceded by a newline, so the pane's text begins with one.
    EXPECT_EQ(PaneText(), "\nLooking up the user...\nPreparing the device...\n100% of 3 steps: %s %d");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message, "User enrollment succeeded.");
    // The box came after the three lines were in the pane.
    EXPECT_EQ(boxes.shown[0].paneText, PaneText());
    // Status lines are logged with the "(M): " prefix. The success event adds no line of its own
    // here, so the log holds exactly the three posted lines.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"(M): Looking up the user...",
                                                    "(M): Preparing the device...",
                                                    "(M): 100% of 3 steps: %s %d"}));
}

TEST_F(WorkerEvents, PaneKeepsTheLinesOfEveryAction)
{
    // The second worker's line follows the first one's, because the pane is not cleared when a new
    // action starts.
    RunWorker([](CMainWindow& w) { w.PostStatus("first"); w.PostWorkerEvent(WorkerEventKind::Failed, "x"); }, 1);
    RunWorker([](CMainWindow& w) { w.PostStatus("second"); w.PostWorkerEvent(WorkerEventKind::Failed, "y"); }, 2);
    EXPECT_EQ(PaneText(), "\nfirst\nsecond");
}

// A long session keeps the newest lines in the pane and every line in the log.
TEST_F(WorkerEvents, PaneKeepsTheNewestLinesOfALongSession)
{
    // More lines than the pane keeps, so the oldest ones must have been dropped.
    const int total = 520;
    RunWorker(
        [total](CMainWindow& w) {
            for (int line = 1; line <= total; ++line)
                w.PostStatus(wxString::Format("status line %d", line));
            w.PostWorkerEvent(WorkerEventKind::Failed, "x");
        },
        1);
    // Mid(1) drops the leading newline before the split. The '\0' escape character turns escaping
    // off.
    const wxArrayString shown = wxSplit(wxString::FromUTF8(PaneText()).Mid(1), '\n', '\0');
    // The bounds leave the exact number of kept lines open and only require a window of between
    // 200 and 300 lines.
    ASSERT_GE(shown.size(), 200u);
    ASSERT_LE(shown.size(), 300u);
    // The newest lines, in order, without a gap.
    const int first = total - static_cast<int>(shown.size()) + 1;
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], wxString::Format("status line %d", first + static_cast<int>(i))) << "line " << i;
    size_t logged = 0;
    for (const std::string& entry : LogTexts())
        logged += entry.rfind("(M): status line ", 0) == 0;
    EXPECT_EQ(logged, static_cast<size_t>(total));
}

TEST_F(WorkerEvents, PaneKeepsTheNewestLineInViewOnceItIsFull)
{
    RunWorker(
        [](CMainWindow& w) {
            for (int line = 1; line <= 40; ++line)
                w.PostStatus(wxString::Format("status line %d", line));
            w.PostWorkerEvent(WorkerEventKind::Failed, "x");
        },
        1);
    wxHtmlWindow* pane = Pane();
    int unitX = 0, unitY = 0, viewX = 0, viewY = 0;
    pane->GetScrollPixelsPerUnit(&unitX, &unitY);
    pane->GetViewStart(&viewX, &viewY);
    // Worked example: with a unit of 10 pixels, a view start of 50 units and a client height of
    // 300, the check passes for a virtual height of up to 500 + 300 + 10 = 810 pixels.
    const int virtualHeight = pane->GetVirtualSize().GetHeight();
    const int clientHeight = pane->GetClientSize().GetHeight();
    ASSERT_GT(virtualHeight, clientHeight) << "40 lines should overflow the pane";
    ASSERT_GT(unitY, 0);
    // The bottom of the page is within one scroll unit of the view's bottom.
    EXPECT_GE(viewY * unitY + clientHeight + unitY, virtualHeight);
}

TEST_F(WorkerEvents, FailedIsLoggedAsWarningAndShown)
{
    RunWorker([](CMainWindow& w) { w.PostWorkerEvent(WorkerEventKind::Failed, "Failed to log-in: 50%s"); }, 1);
    // A failure is logged with the "(W): " prefix, and its "%s" stays literal.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"(W): Failed to log-in: 50%s"}));
    EXPECT_EQ(boxes.shown[0].message, "Failed to log-in: 50%s");
}

TEST_F(WorkerEvents, ProgramMarkupIsRenderedAndEscapedOutsideValuesAreNot)
{
    // An outside value containing markup characters, as a device serial from outside the program
    // could.
    const std::string serial = "<i>SN&0042</i>";
    RunWorker(
        [serial](CMainWindow& w) {
            // The program's own <b> tags are kept as markup, while the serial goes through
            // EscapeHtml before it is joined to the line.
            w.PostStatus("<b>Device</b> " + veltaris::FromUtf8(veltaris::EscapeHtml(serial)) + " found");
            w.PostStatus(wxString::Format("Server said: %s",
                                          veltaris::EscapeHtml(wxString("<script>&amp;</script>"))));
            w.PostWorkerEvent(WorkerEventKind::EnrollSucceeded);
        },
        1);
    // PaneText() is the rendered text. The <b> tags are gone, and the escaped value shows as its
    // original characters.
    EXPECT_EQ(PaneText(), "\nDevice <i>SN&0042</i> found\nServer said: <script>&amp;</script>");
    // The log keeps the line as it was posted.
    EXPECT_EQ(LogTexts()[0], "(M): <b>Device</b> &lt;i&gt;SN&amp;0042&lt;/i&gt; found");
}

TEST_F(WorkerEvents, EscapingIsNeededForOutsideValues)
{
    // Without escaping, the pane would interpret a server's text as markup.
    RunWorker([](CMainWindow& w) { w.PostStatus("<b>bold</b> and <i>italic</i>"); w.PostWorkerEvent(WorkerEventKind::Failed, "x"); }, 1);
    // The unescaped tags were rendered as formatting, so only their words remain in the pane's
    // text.
    EXPECT_EQ(PaneText(), "\nbold and italic");
}

TEST_F(WorkerEvents, ExceptionLeavingTheProcedureBecomesAFailure)
{
    // The exception's what() becomes the box's text, captioned "Error" as for any failure.
    RunWorker([](CMainWindow&) { throw std::runtime_error("Failed to initialize rnd."); }, 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message, "Failed to initialize rnd.");
    EXPECT_EQ(boxes.shown[0].caption, "Error");
    // The action ends as a failed one with no login, so all three controls are enabled.
    EXPECT_EQ(Now(), (States{true, true, true}));
}

TEST_F(WorkerEvents, ProcedureEndingWithoutAFinalEventDoesNotLockTheWindow)
{
    // No box is expected, because the procedure posts only a status line.
    RunWorker([](CMainWindow& w) { w.PostStatus("half done"); }, 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(Now(), (States{true, true, false}));
    // The window logs its own warning for the missing result. It restores the starting state, with
    // Enroll disabled rather than enabled as after a failure.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"(M): half done",
                                                    "(W): The action ended without a result."}));
}

TEST_F(WorkerEvents, ContextLivesAsLongAsTheWorker)
{
    // The context reaches the worker as a shared pointer to void, and the procedure casts it back.
    auto context = std::make_shared<EnrollContext>();
    context->email = "kept@example.com";
    std::weak_ptr<EnrollContext> watch = context;
    Gate gate;
    std::string seen;
    window->StartWorker(context, [&](CMainWindow& w, std::shared_ptr<void>& c) {
        gate.Wait();
        seen = std::static_pointer_cast<EnrollContext>(c)->email;
        w.PostWorkerEvent(WorkerEventKind::EnrollSucceeded);
    });
    // The gate still holds the worker, so the check below runs while only the worker keeps the
    // context alive.
    context.reset(); // the starter drops its reference
    EXPECT_FALSE(watch.expired());
    gate.Open();
    ASSERT_TRUE(gui::PumpUntil([&] { return window->RunningWorkers() == 0 && boxes.shown.size() == 1; }));
    EXPECT_EQ(seen, "kept@example.com");
    // Once the worker has ended, its reference is released and the context is destroyed.
    EXPECT_TRUE(watch.expired());
}

// One action at a time.
TEST_F(WorkerEvents, WhileAnActionRunsNeitherButtonStartsAnother)
{
    // Counts the runs of the procedures set below, from any thread.
    std::atomic<int> started{0};
    auto procedure = [&](CMainWindow& w, std::shared_ptr<void>&) {
        ++started;
        w.PostWorkerEvent(WorkerEventKind::Failed, "second action");
    };
    // Both buttons would start this counting procedure, so any start the window allows would show
    // up in `started`.
    window->SetActionProcedures(procedure, procedure);
    // After a failed login both buttons are enabled.
    Post(kFailed, "no login");
    // The failure event re-enables Enroll, so both buttons are clickable before the gated worker
    // starts.
    ASSERT_TRUE(gui::PumpUntil([&] { return EnrollButton()->IsEnabled(); }));
    boxes.shown.clear();

    Gate gate;
    // The worker is started directly rather than through a button, and the gate holds it running
    // for the clicks below.
    window->StartWorker(nullptr, [&](CMainWindow& w, std::shared_ptr<void>&) {
        gate.Wait();
        w.PostWorkerEvent(WorkerEventKind::Failed, "first action");
    });
    // While an action runs, Login and Enroll are disabled, while the admin email field stays
    // enabled.
    EXPECT_EQ(Now(), (States{false, true, false}));
    // With the fields filled, only the running action can keep the clicks below from starting
    // anything.
    Pin()->ChangeValue("123456");
    NewUserEmail()->ChangeValue("user@example.com");
    Click(LoginButton());
    Click(EnrollButton());
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    // An Enroll click that went through would first show the insert-key box.
    EXPECT_TRUE(boxes.shown.empty()); // not even the insert-key question
    EXPECT_EQ(window->RunningWorkers(), 1);

    gate.Open();
    ASSERT_TRUE(gui::PumpUntil([&] {
        return !window->IsActionRunning() && boxes.shown.size() == 1 &&
               window->RunningWorkers() == 0;
    }));
    EXPECT_EQ(boxes.shown[0].message, "first action");
    // Both clicks were refused, so the counting procedure never ran.
    EXPECT_EQ(started.load(), 0); // neither click started its procedure
    // Not logged in, so Login is usable again; Enroll too.
    EXPECT_EQ(Now(), (States{true, true, true}));
}

TEST_F(WorkerEvents, EnrollmentRestoresTheLoginButtonToWhatItWas)
{
    LogIn();
    Gate gate;
    window->StartWorker(nullptr, [&](CMainWindow& w, std::shared_ptr<void>&) {
        gate.Wait();
        w.PostWorkerEvent(WorkerEventKind::EnrollSucceeded);
    });
    // During the enrollment all three controls are disabled, including Login, which was already
    // disabled by the login.
    EXPECT_EQ(Now(), (States{false, false, false}));
    gate.Open();
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 1; }));
    // Afterwards Login and the admin email return to their logged-in disabled state, and only
    // Enroll is enabled again.
    EXPECT_EQ(Now(), (States{false, false, true}));
}

// The re-issue question.
class Reissue : public WorkerEvents {
protected:
    void SetUp() override
    {
        WorkerEvents::SetUp();
        // Only the enrollment procedure is set. Each run copies its context under the mutex,
        // because it runs on a worker thread while the test reads the copies. A first run, without
        // reissue, waits at the gate and asks the question. A run with reissue posts one status
        // line and succeeds.
        window->SetActionProcedures(nullptr, [this](CMainWindow& w, std::shared_ptr<void>& c) {
            auto context = std::static_pointer_cast<EnrollContext>(c);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_runs.push_back(*context);
            }
            if (!context->reissue) {
                m_gate.Wait();
                w.PostWorkerEvent(WorkerEventKind::AskReissue);
            } else {
                w.PostStatus("Deleting the old certificate...");
                w.PostWorkerEvent(WorkerEventKind::EnrollSucceeded);
            }
        });
        // Logging in last leaves Enroll enabled for each test.
        LogIn();
    }
    size_t Runs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_runs.size();
    }

    // Holds each first run until the test opens it.
    Gate m_gate;
    std::mutex m_mutex;
    std::vector<EnrollContext> m_runs;
};

TEST_F(Reissue, YesStartsANewEnrollmentWithTheFieldsOfThatMoment)
{
    Pin()->ChangeValue("111111");
    NewUserEmail()->ChangeValue("first@example.com");
    // OK answers the insert-key box, and Yes answers the re-issue question.
    boxes.Answer({wxID_OK, wxID_YES});
    Click(EnrollButton());
    // Waiting for the first run ensures its context was taken from the fields before they change
    // below.
    ASSERT_TRUE(gui::PumpUntil([&] { return Runs() == 1; }));
    // Changed while the first attempt runs.
    Pin()->ChangeValue("222222");
    // These values are set after the first run began. The second run must take them, which shows
    // that a Yes reads the fields at the moment of the answer.
    NewUserEmail()->ChangeValue("second@example.com");
    m_gate.Open();

    // Three boxes in order: the insert-key box, the question and the second run's success.
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 3 && !window->IsActionRunning(); }));
    EXPECT_EQ(boxes.shown[1].message, "Do you want to re-issue the certificate?");
    EXPECT_EQ(boxes.shown[1].caption, "Retry");
    EXPECT_EQ(boxes.shown[2].message, "User enrollment succeeded.");
    ASSERT_EQ(Runs(), 2u);
    EXPECT_EQ(m_runs[0].email, "first@example.com");
    EXPECT_EQ(m_runs[0].pin, "111111");
    EXPECT_FALSE(m_runs[0].reissue);
    EXPECT_EQ(m_runs[1].email, "second@example.com");
    EXPECT_EQ(m_runs[1].pin, "222222");
    EXPECT_TRUE(m_runs[1].reissue);
    // Only the second run posted a status line, because the first run asked its question without
    // one.
    EXPECT_EQ(PaneText(), "\nDeleting the old certificate...");
    EXPECT_EQ(Now(), (States{false, false, true}));
}

TEST_F(Reissue, NoLeavesEverythingAsItWasWithEnrollEnabled)
{
    Pin()->ChangeValue("111111");
    NewUserEmail()->ChangeValue("first@example.com");
    boxes.Answer({wxID_OK, wxID_NO});
    Click(EnrollButton());
    m_gate.Open();
    // Two boxes: the insert-key box and the question, answered No.
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 2 && window->RunningWorkers() == 0; }));
    // The No was answered inside the question's handler: an enrollment
    // started there would be running now.
    EXPECT_FALSE(window->IsActionRunning());
    // Handles whatever the first worker left queued, so a late event would show up in the checks
    // below.
    ASSERT_TRUE(gui::HandleQueuedEvents(window)); // the first worker's last events
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(Runs(), 1u);
    // A No starts no run and writes nothing to the pane. Enroll stays enabled while the login
    // state remains.
    EXPECT_EQ(PaneText(), "");
    EXPECT_EQ(Now(), (States{false, false, true}));
}

// Cancel.
class Cancel : public WorkerEvents {
protected:
    wxButton* CancelLogin() const { return Control<wxButton>(ID_CANCEL_LOGIN); }
    wxButton* CancelEnroll() const { return Control<wxButton>(ID_CANCEL_ENROLL); }
    // A procedure that waits until the action is cancelled or m_open is set,
    // and ends as the window's procedures do: Cancelled when it was
    // cancelled, else with `finalKind` ("finished after all").
    WorkerProcedure Waiting(WorkerEventKind finalKind, const wxString& cancelledText)
    {
        // The procedure polls every millisecond until a cancel is requested or m_open is set,
        // records whether it saw the cancel, and posts the matching final event. It runs on a
        // worker thread, so the fields it touches are atomics.
        return [this, finalKind, cancelledText](CMainWindow& w, std::shared_ptr<void>&) {
            ++m_started;
            while (!w.CancelRequested() && !m_open)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_sawCancel = w.CancelRequested();
            if (m_sawCancel)
                w.PostWorkerEvent(WorkerEventKind::Cancelled, cancelledText);
            else
                w.PostWorkerEvent(finalKind, "finished after all");
        };
    }
    // Clicks Enroll (logged in first, when the button is not enabled yet)
    // and waits until the procedure has started.
    void StartEnrollment()
    {
        // After a failed login Enroll is already enabled, so a login is needed only in the
        // starting state.
        if (!EnrollButton()->IsEnabled())
            LogIn();
        Pin()->ChangeValue("123456");
        NewUserEmail()->ChangeValue("user@example.com");
        Click(EnrollButton());
        // Each click starts one run, so the count reaches exactly 1 when that run begins.
        ASSERT_TRUE(gui::PumpUntil([&] { return m_started == 1; }));
    }

    // Shared between the worker and the test thread, and each test resets them by hand before
    // starting another action.
    std::atomic<int> m_started{0};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_sawCancel{false};
};

TEST_F(Cancel, EachCancelButtonIsEnabledOnlyWhileItsActionRuns)
{
    window->SetActionProcedures(Waiting(WorkerEventKind::Failed, "The login was cancelled."),
                                Waiting(WorkerEventKind::EnrollSucceeded, "User enrollment was cancelled."));
    // With no action running, both Cancel buttons are disabled.
    EXPECT_FALSE(CancelLogin()->IsEnabled());
    EXPECT_FALSE(CancelEnroll()->IsEnabled());

    Click(LoginButton());
    ASSERT_TRUE(gui::PumpUntil([&] { return m_started == 1; }));
    // During a login only the login's Cancel button is enabled.
    EXPECT_TRUE(CancelLogin()->IsEnabled());
    EXPECT_FALSE(CancelEnroll()->IsEnabled());
    m_open = true;
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 1 && !window->IsActionRunning(); }));
    EXPECT_FALSE(CancelLogin()->IsEnabled());
    // A click on a Cancel button that is disabled again does nothing.
    Click(CancelLogin());
    // The disabled button's click sets no request that the next action would inherit.
    EXPECT_FALSE(window->CancelRequested());

    m_open = false;
    m_started = 0;
    boxes.shown.clear();
    // The login ended as a failure, so Enroll is enabled and no second login happens. The boxes
    // are then the insert-key box and the success.
    StartEnrollment();
    EXPECT_FALSE(CancelLogin()->IsEnabled());
    EXPECT_TRUE(CancelEnroll()->IsEnabled());
    m_open = true;
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 2 && !window->IsActionRunning(); }));
    EXPECT_EQ(boxes.shown[1].message, "User enrollment succeeded.");
    EXPECT_FALSE(CancelEnroll()->IsEnabled());
    // The enrollment ended through m_open, never through a cancel.
    EXPECT_FALSE(m_sawCancel);
}

TEST_F(Cancel, CancelEndsTheActionAsCancelledAndTheWindowIsUsableAgain)
{
    window->SetActionProcedures(Waiting(WorkerEventKind::Failed, "The login was cancelled."),
                                Waiting(WorkerEventKind::EnrollSucceeded, "User enrollment was cancelled."));
    LogIn();
    StartEnrollment();
    EXPECT_FALSE(window->CancelRequested());
    // The click sets the request on the test's thread, before the worker reacts.
    Click(CancelEnroll());
    // The request is taken at once; a second click has nothing to click.
    EXPECT_TRUE(window->CancelRequested());
    // The button is disabled at once, so a second request cannot be made for this action.
    EXPECT_FALSE(CancelEnroll()->IsEnabled());
    // The window writes its own "Cancelling..." line to the pane.
    EXPECT_EQ(PaneText(), "\nCancelling...");
    // The insert-key box and then the box for the cancellation.
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 2 && !window->IsActionRunning(); }));
    EXPECT_TRUE(m_sawCancel);
    EXPECT_EQ(boxes.shown[1].message, "User enrollment was cancelled.");
    // A cancelled enrollment leaves the login as it was, so only Enroll is enabled.
    EXPECT_EQ(Now(), (States{false, false, true}));
    const auto log = LogTexts();
    // The cancellation is logged once, as a message and not as a warning.
    EXPECT_EQ(std::count(log.begin(), log.end(), "(M): User enrollment was cancelled."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "(M): Cancelling..."), 1);

    // The next action has a cancellation of its own.
    m_open = true;
    // With m_open already set, this run finishes on its own without waiting for a cancel.
    m_sawCancel = false;
    m_started = 0;
    StartEnrollment();
    // Each new action starts with the cancel request cleared.
    EXPECT_FALSE(window->CancelRequested());
    // Two earlier boxes, then this run's insert-key box and its success.
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 4 && !window->IsActionRunning(); }));
    EXPECT_EQ(boxes.shown[3].message, "User enrollment succeeded.");
    EXPECT_FALSE(m_sawCancel);
}

// Closing while a worker runs: the window asks whether to cancel the action.
TEST_F(Cancel, CloseAnsweredNoKeepsTheActionRunning)
{
    window->SetActionProcedures(nullptr, Waiting(WorkerEventKind::Failed, "User enrollment was cancelled."));
    StartEnrollment();
    // Drops the insert-key box, so only the close question is counted.
    boxes.shown.clear();
    boxes.Answer({wxID_NO});
    // Close(false) returns false because the close is refused while the worker runs.
    EXPECT_FALSE(window->Close(false));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message,
              "An action is still running. Do you want to cancel it and close the window?");
    EXPECT_TRUE(boxes.shown[0].style & wxYES_NO);
    // Answering No leaves the action uncancelled.
    EXPECT_FALSE(window->CancelRequested());
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_TRUE(window->IsShown());
    EXPECT_TRUE(window->IsActionRunning());
    m_open = true;
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 2; }));
    // The procedure's final event still shows its box, here the text of the finish that came
    // without a cancel.
    EXPECT_EQ(boxes.shown[1].message, "finished after all");
    // Now it closes without a question.
    EXPECT_TRUE(window->Close(false));
    // With no worker left, the close goes through without a question and the window destroys
    // itself.
    ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(window); }));
    // Cleared because the window it pointed to has been destroyed.
    window = nullptr;
    EXPECT_EQ(boxes.shown.size(), 2u);
}

TEST_F(Cancel, CloseAnsweredYesCancelsAndClosesOnceTheWorkerHasEnded)
{
    Gate release; // holds the procedure after it has seen the cancel
    // The procedure waits for the cancel, then for `release`, so the window stays open with the
    // cancel already requested.
    window->SetActionProcedures(nullptr, [&](CMainWindow& w, std::shared_ptr<void>&) {
        ++m_started;
        while (!w.CancelRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        release.Wait();
        w.PostWorkerEvent(WorkerEventKind::Cancelled, "User enrollment was cancelled.");
    });
    StartEnrollment();
    boxes.shown.clear();
    boxes.Answer({wxID_YES});
    // Yes requests the cancel, but the close is still refused while the worker runs.
    EXPECT_FALSE(window->Close(false)); // not yet: the worker still runs
    EXPECT_TRUE(window->CancelRequested());
    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    EXPECT_TRUE(window->IsShown());
    // Another close meanwhile asks nothing more.
    EXPECT_FALSE(window->Close(false));
    // A close made while the cancel is pending asks no second question.
    EXPECT_EQ(boxes.shown.size(), 1u);

    release.Open();
    // Kept so the test can watch the window disappear once the worker ends.
    CMainWindow* closing = window;
    ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(closing); }));
    window = nullptr;
    // No box for the cancelled action of a window that is going; the log has it.
    EXPECT_EQ(boxes.shown.size(), 1u);
    // The cancellation is logged once.
    const auto log = LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "(M): User enrollment was cancelled."), 1);
}

// A main window that reports when its destruction begins (its own destructor
// runs before the main window's) and when it has ended (its children are
// destroyed after the main window's destructor has returned).
class ObservedWindow : public CMainWindow {
public:
    ObservedWindow(std::function<void()> destroying, std::function<void()> destroyed)
        : CMainWindow(nullptr), m_destroying(std::move(destroying))
    {
        // The window, as the child's parent, destroys the child, so no pointer to it is kept.
        new Child(this, std::move(destroyed));
    }
    ~ObservedWindow() override { m_destroying(); }

private:
    struct Child : wxWindow {
        Child(wxWindow* parent, std::function<void()> destroyed)
            : wxWindow(parent, wxID_ANY), m_destroyed(std::move(destroyed))
        {
        }
        ~Child() override { m_destroyed(); }
        std::function<void()> m_destroyed;
    };
    std::function<void()> m_destroying;
};

// What happened, in the order it happened, on any thread.
class Sequence {
public:
    // Locked, because steps are added from the worker thread and from the thread that destroys the
    // window.
    void Add(const std::string& step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(step);
    }
    std::vector<std::string> Steps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_steps;
};

TEST_F(WorkerEvents, ForcedCloseWaitsForTheWorkerAndLogsItsOutcome)
{
    Gate gate;
    Sequence sequence;
    // The worker is held until the window's destruction has begun.
    auto* observed = new ObservedWindow(
        [&] {
            // Opening the gate here means the worker can continue only after the window's
            // destruction has begun.
            sequence.Add("destruction began");
            gate.Open();
        },
        [&] { sequence.Add("window destroyed"); });
    observed->Show();
    observed->StartWorker(nullptr, [&](CMainWindow& w, std::shared_ptr<void>&) {
        gate.Wait();
        w.PostStatus("late line");
        w.PostWorkerEvent(WorkerEventKind::EnrollSucceeded);
        sequence.Add("procedure returned");
    });
    // A forced close cannot be refused, so it returns true with the worker still held.
    EXPECT_TRUE(observed->Close(true)); // cannot be refused
    ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(observed); }));

    // The procedure returned between the start and the end of the destruction, so the window
    // waited for its worker before being destroyed.
    EXPECT_EQ(sequence.Steps(), (std::vector<std::string>{"destruction began", "procedure returned",
                                                          "window destroyed"}));
    // No box for a window that is gone, but the outcome is in the log.
    EXPECT_TRUE(boxes.shown.empty());
    // With no box for a window that is gone, the success is logged as a message line after the
    // status line.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"(M): late line", "(M): User enrollment succeeded."}));
}

TEST_F(WorkerEvents, OutcomeQueuedWhenTheWindowClosesIsLogged)
{
    window->StartWorker(nullptr, [&](CMainWindow& w, std::shared_ptr<void>&) {
        w.PostWorkerEvent(WorkerEventKind::Failed, "Failed to verify user: x");
    });
    // The worker has ended; its event waits in the queue (nothing handles it).
    ASSERT_TRUE(gui::WaitWithoutHandlingEvents([&] { return window->RunningWorkers() == 0; }));
    // The worker has ended, so the close is not refused, although its failure event is still
    // queued.
    EXPECT_TRUE(window->Close(false));
    CMainWindow* closing = window;
    ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(closing); }));
    window = nullptr;
    EXPECT_TRUE(boxes.shown.empty());
    // The queued failure is logged as a warning, and no box appears.
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"(W): Failed to verify user: x"}));
}

// An event loop inside a yield for user-interface events only: the toolkit
// keeps every worker event queued until the yield ends.
class UserInterfaceOnlyYield : public wxGUIEventLoop {
public:
    // Claims that a yield is in progress, so the toolkit applies the filter below to each event.
    bool IsYielding() const override { return true; }
    bool IsEventAllowedInsideYield(wxEventCategory category) const override
    {
        // Only user-interface events pass, so the worker's thread events stay queued.
        return category == wxEVT_CATEGORY_UI;
    }
};

TEST_F(WorkerEvents, WindowDestroyedWhileTheToolkitHoldsWorkerEventsBackLogsThem)
{
    window->StartWorker(nullptr, [&](CMainWindow& w, std::shared_ptr<void>&) {
        w.PostStatus("late line");
        w.PostWorkerEvent(WorkerEventKind::Failed, "Failed to verify user: x");
    });
    ASSERT_TRUE(gui::WaitWithoutHandlingEvents([&] { return window->RunningWorkers() == 0; }));
    {
        UserInterfaceOnlyYield loop;
        wxEventLoopActivator active(&loop);
        // The window is deleted while its worker's events are still held, so it must log them
        // itself.
        delete window; // returns: the queued events are taken over, not waited for
        window = nullptr;
    }
    EXPECT_TRUE(boxes.shown.empty());
    // The status line is logged as a message and the failure as a warning, in posting order.
    EXPECT_EQ(LogTexts(),
              (std::vector<std::string>{"(M): late line", "(W): Failed to verify user: x"}));
}

// Whatever a procedure throws, the action ends and the window is usable again.
TEST_F(WorkerEvents, AnythingThrownEndsTheActionWithTheProceduresUnknownErrorText)
{
    // A type not derived from std::exception, so it carries no text the window could show.
    struct NotAnException {};
    // The login throws an int, and the enrollment writes a status line and then throws the struct
    // above.
    window->SetActionProcedures([](CMainWindow&, std::shared_ptr<void>&) { throw 42; },
                                [](CMainWindow& w, std::shared_ptr<void>&) {
                                    w.PostStatus("half done");
                                    throw NotAnException{};
                                });
    // Filled so that the Enroll click reaches its procedure.
    Pin()->ChangeValue("123456");
    NewUserEmail()->ChangeValue("user@example.com");
    struct Case {
        const char* what;
        std::function<void()> start;
        const char* message;
    } cases[] = {
        {"login", [&] { Click(LoginButton()); }, "Failed to log-in - unknown error."},
        {"enrollment", [&] { Click(EnrollButton()); }, "User enrollment failed - unknown error."},
        {"a procedure without a text of its own",
         [&] {
             // Started directly, with no text of the window's own, so the generic message applies.
             window->StartWorker(nullptr, [](CMainWindow&, std::shared_ptr<void>&) {
                 throw std::string("not an exception");
             });
         },
         "The action failed - unknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case counts only its own boxes, so the enrollment's insert-key box does not count
        // against the next case.
        boxes.shown.clear();
        c.start();
        // The action counts as running from the moment it is started, before its thread has done
        // anything.
        ASSERT_TRUE(window->IsActionRunning());
        // The wait looks for an "Error" box last, because the enrollment case first shows the
        // insert-key box.
        ASSERT_TRUE(gui::PumpUntil([&] {
            return !window->IsActionRunning() && window->RunningWorkers() == 0 &&
                   !boxes.shown.empty() && boxes.shown.back().caption == "Error";
        }));
        EXPECT_EQ(boxes.shown.back().message, c.message);
        const auto log = LogTexts();
        ASSERT_FALSE(log.empty());
        // The unknown error's text is the newest log line, with a warning prefix.
        EXPECT_EQ(log.back(), std::string("(W): ") + c.message);
        // Not logged in: Login usable again; Enroll enabled as after any failure.
        EXPECT_EQ(Now(), (States{true, true, true}));
    }
}

// A worker whose thread the system refuses to create, or to run once created.
class RefusedWorker : public CWorkerThread {
public:
    enum Step { Create, Run };
    RefusedWorker(WorkerJob job, Step refused) : CWorkerThread(std::move(job)), m_refused(refused) {}

    // Refuses creation only when the Create step was chosen, and otherwise creates the thread as
    // the base class does.
    wxThreadError CreateThread() override
    {
        return m_refused == Create ? wxTHREAD_NO_RESOURCE : CWorkerThread::CreateThread();
    }
    // Refuses to run only when the Run step was chosen. Creation has succeeded by then.
    wxThreadError RunThread() override
    {
        return m_refused == Run ? wxTHREAD_NO_RESOURCE : CWorkerThread::RunThread();
    }

private:
    Step m_refused;
};

class ThreadRefused : public WorkerEvents {
protected:
    void SetUp() override
    {
        WorkerEvents::SetUp();
        // Counts runs and ends with a failure box saying "ran", so a run that did happen is
        // visible.
        auto procedure = [this](CMainWindow& w, std::shared_ptr<void>&) {
            ++m_procedureRuns;
            w.PostWorkerEvent(WorkerEventKind::Failed, "ran");
        };
        window->SetActionProcedures(procedure, procedure);
        Pin()->ChangeValue("123456");
        NewUserEmail()->ChangeValue("user@example.com");
    }
    void Refuse(RefusedWorker::Step step)
    {
        // Each later action gets a worker that fails at the chosen step.
        window->SetWorkerFactory(
            [step](WorkerJob job) { return new RefusedWorker(std::move(job), step); });
    }
    // Clicks `button`; the text of the error that leaves its handler.
    std::string ClickError(wxButton* button)
    {
        // The refused thread's error leaves the click handler as a std::runtime_error, and its
        // text is returned for comparison.
        try {
            Click(button);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(nothing thrown)";
    }

    std::atomic<int> m_procedureRuns{0};
};

TEST_F(ThreadRefused, ThreadThatCannotBeCreatedChangesNothing)
{
    // A failed login enables both buttons, so each can be clicked below.
    Post(kFailed, "no login"); // both buttons usable
    ASSERT_TRUE(gui::PumpUntil([&] { return EnrollButton()->IsEnabled(); }));
    boxes.shown.clear();
    Refuse(RefusedWorker::Create);

    // A refused creation leaves the controls, the action flag and the worker count as they were
    // before the click.
    EXPECT_EQ(ClickError(LoginButton()), "Can't create thread!");
    EXPECT_EQ(Now(), (States{true, true, true}));
    EXPECT_FALSE(window->IsActionRunning());
    EXPECT_EQ(window->RunningWorkers(), 0);

    EXPECT_EQ(ClickError(EnrollButton()), "Can't create thread!");
    // The enrollment shows its insert-key box before it tries to create the thread.
    ASSERT_EQ(boxes.shown.size(), 1u); // the insert-key question came first
    EXPECT_EQ(Now(), (States{true, true, true}));
    EXPECT_FALSE(window->IsActionRunning());
    EXPECT_EQ(window->RunningWorkers(), 0);

    // Once threads can be made again, the next click starts its action.
    window->SetWorkerFactory([](WorkerJob job) { return new CWorkerThread(std::move(job)); });
    // The same button now starts its procedure, so the refusal left nothing behind to block it.
    Click(LoginButton());
    // The earlier insert-key box, then the procedure's "ran".
    ASSERT_TRUE(gui::PumpUntil([&] { return boxes.shown.size() == 2 && !window->IsActionRunning(); }));
    EXPECT_EQ(boxes.shown[1].message, "ran");
    EXPECT_EQ(m_procedureRuns.load(), 1);
}

TEST_F(ThreadRefused, ThreadThatCannotBeRunEndsTheActionAsAFailedOne)
{
    Refuse(RefusedWorker::Run);
    // Here the thread was created but not run, and the click ends as a failed login would.
    EXPECT_EQ(ClickError(LoginButton()), "Can't run thread!");
    EXPECT_FALSE(window->IsActionRunning());
    // As after a failed login: Login usable again, Enroll enabled.
    EXPECT_EQ(Now(), (States{true, true, true}));
    // The created thread ends without running the procedure.
    ASSERT_TRUE(gui::PumpUntil([&] { return window->RunningWorkers() == 0; }));

    // OK answers the insert-key box of the Enroll click.
    boxes.Answer({wxID_OK});
    EXPECT_EQ(ClickError(EnrollButton()), "Can't run thread!");
    EXPECT_FALSE(window->IsActionRunning());
    EXPECT_EQ(Now(), (States{true, true, true}));
    ASSERT_TRUE(gui::PumpUntil([&] { return window->RunningWorkers() == 0; }));

    ASSERT_TRUE(gui::HandleQueuedEvents(window));
    // No refused thread ran its procedure.
    EXPECT_EQ(m_procedureRuns.load(), 0);
    // A refused run shows no failure box, and its error reaches only the click's caller.
    ASSERT_EQ(boxes.shown.size(), 1u); // only the insert-key question
    // Nothing is left running, so the window closes when asked.
    EXPECT_TRUE(window->Close(false));
    // Kept so the test can wait for this window to be destroyed.
    CMainWindow* closing = window;
    ASSERT_TRUE(gui::PumpUntil([&] { return IsGone(closing); }));
    window = nullptr;
    EXPECT_EQ(boxes.shown.size(), 1u);
}

} // namespace
