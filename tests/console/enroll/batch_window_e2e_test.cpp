// Lists of users through the real window: Tools > Enroll a list of users...,
// the batch window's Start, Stop and Cancel clicked as a person does, the
// test at the desk plugging in and pulling out virtual modules as the
// window's instruction asks (no box is shown for that), and every module read
// back afterwards and compared with the report.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include <wx/button.h>

#include "BatchReport.h"
#include "enroll_fixture.h"

extern char** environ;

namespace enroll_test {
namespace {

const CK_SLOT_ID kSlot = 1;
const CK_SLOT_ID kOtherSlot = 2;

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The variables through which a test hands its list and its environment's
// settings to the program it starts in a child process.
const char* const kChildListVariable = "VELTARIS_TEST_CHILD_LIST";
const char* const kChildPrefix = "VELTARIS_TEST_CHILD_";
const char* const kChildSettingsVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};

std::string WithoutColons(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    return text;
}

class BatchWindowTest : public EnrollTest {
protected:
    void SetUp() override
    {
        EnrollTest::SetUp();
        if (HasFatalFailure())
            return;
        listDir = env->Root() + "/lists";
        std::filesystem::create_directories(listDir);
        listPath = listDir + "/department.csv";
        AnswerFileDialogs();
    }
    // The file dialogs: the list to open, and the report where the window
    // proposes it.
    void AnswerFileDialogs()
    {
        window->SetFileChooser([this](wxWindow*, const wxString& message, const wxString& defaultPath, bool save) {
            chooserCalls.push_back({std::string(message.utf8_str()), std::string(defaultPath.utf8_str()), save});
            return save ? defaultPath : wxString::FromUTF8(listPath);
        });
    }
    void TearDown() override
    {
        if (window && Batch())
            Batch()->Destroy();
        EnrollTest::TearDown();
    }

    void WriteList(const std::string& text) { std::ofstream(listPath, std::ios::binary) << text; }

    CBatchWindow* Batch() const { return window->BatchWindow(); }
    wxButton* BatchButton(int id) const { return dynamic_cast<wxButton*>(Batch()->FindWindow(id)); }
    std::string Prompt() const { return std::string(Batch()->Prompt().utf8_str()); }
    std::string State(size_t row) const { return std::string(Batch()->RowState(row).utf8_str()); }

    // Opens the list through the menu: the batch window is up.
    void OpenList()
    {
        ASSERT_TRUE(ChooseMenuItem(ID_ENROLL_LIST));
        ASSERT_NE(Batch(), nullptr);
        ASSERT_TRUE(gui::PumpUntil([&] { return Batch()->IsShownOnScreen(); }));
    }

    // Opens a list that has a report and accepts the offer to resume it,
    // which names the report.
    void OpenListAndResume(const std::string& reportPath)
    {
        const size_t boxesBefore = boxes.shown.size();
        boxes.Answer({wxID_YES}); // resume
        OpenList();
        ASSERT_EQ(boxes.shown.size(), boxesBefore + 1);
        EXPECT_EQ(boxes.shown.back().message.rfind("This list has a report of an earlier run:\n" + reportPath, 0), 0u)
            << boxes.shown.back().message;
    }

    // Waits until the instruction reads `prompt`.
    void WaitForPrompt(const std::string& prompt)
    {
        ASSERT_TRUE(gui::PumpUntil([&] { return Prompt() == prompt; }, e2e::kActionSeconds))
            << "the window says: " << Prompt() << "\nnot: " << prompt;
    }
    void WaitForEnd()
    {
        ASSERT_TRUE(gui::PumpUntil([&] { return !Batch()->IsRunning(); }, e2e::kActionSeconds))
            << "the window says: " << Prompt();
    }

    // Pulls out every module, then plugs in `serial` (none when empty).
    void PlugOnly(const std::string& serial, CK_SLOT_ID slot = kSlot)
    {
        const std::string slots = env->ModuleDir() + "/slots";
        {
            std::ofstream out(slots + ".new");
            if (!serial.empty())
                out << slot << " " << serial << "\n";
        }
        std::rename((slots + ".new").c_str(), slots.c_str());
    }

    // Waits until the window asks for the module of `email`: with the module
    // just finished still in, it asks for that one to be removed first.
    // True when it asked that.
    bool WaitForModuleRequest(const std::string& email)
    {
        const std::string insert = "Insert the module for " + email;
        const std::string swap = "Remove the finished module, then insert the module for " + email;
        EXPECT_TRUE(gui::PumpUntil([&] { return Prompt() == insert || Prompt() == swap; }, e2e::kActionSeconds))
            << "the window says: " << Prompt() << "\nnot: " << insert;
        return Prompt() == swap;
    }

    veltaris::BatchReport Report(const std::string& path)
    {
        const std::optional<veltaris::BatchReport> report = veltaris::ReadReportFile(path);
        EXPECT_TRUE(report) << path;
        return report ? *report : veltaris::BatchReport();
    }

    // The module `serial` read back alone: enrolled for `email` with `pin`,
    // and the report's row says what it holds. Its certificate (DER).
    std::string ExpectModuleAsReported(const std::string& serial, const std::string& email, const std::string& pin,
                                const veltaris::ReportRow& row)
    {
        SCOPED_TRACE(serial);
        PlugOnly(serial);
        const std::string der = ExpectEnrolled(kSlot, User(email), pin);
        const CertificateCheck check = CheckCertificate(der, env->CaFile());
        EXPECT_EQ(row.moduleSerial, serial);
        EXPECT_EQ(WithoutColons(row.certificateSerial), check.serial);
        std::string notAfter = row.notAfter;
        std::replace(notAfter.begin(), notAfter.end(), 'T', ' ');
        EXPECT_EQ(notAfter, check.notAfter);
        return der;
    }

    // The drawn PINs are in the report and nowhere else: not in the log, the
    // pane, a box or any other file that the program, the module or the
    // server keeps in the environment.
    void ExpectOnlyInReport(const std::vector<std::string>& drawn, const std::string& reportPath)
    {
        wxLog::FlushActive();
        for (const std::string& pin : drawn) {
            EXPECT_NE(FileText(reportPath).find(pin), std::string::npos);
            EXPECT_EQ(FileText(m_logPath).find(pin), std::string::npos) << "a drawn PIN is logged";
            EXPECT_EQ(PaneText().find(pin), std::string::npos) << "a drawn PIN is in the pane";
            for (const gui::Boxes::Box& box : boxes.shown)
                EXPECT_EQ(box.message.find(pin), std::string::npos) << box.message;
            std::error_code error;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(env->Root(), error))
                if (entry.is_regular_file() && entry.path() != reportPath) {
                    EXPECT_EQ(FileText(entry.path().string()).find(pin), std::string::npos)
                        << "a drawn PIN is in " << entry.path();
                }
        }
    }

    struct ChooserCall {
        std::string message;
        std::string defaultPath;
        bool save;
    };
    std::vector<ChooserCall> chooserCalls;
    std::string listDir;
    std::string listPath;
};

// Five users: the first with its PIN in the list; a server fault on the
// second's upload; the third's module holds its certificate already and is
// skipped; the third's module is still in when the fourth's is asked for;
// two modules at once for the fifth.
TEST_F(BatchWindowTest, FiveUsersEndToEndWithEveryModuleReadBack)
{
    // zed's module, enrolled alone with the PIN that the list gives.
    env->PlugModule(kSlot, "VT-LIST-2");
    ASSERT_EQ(Final(Enroll("zed@veltaris.test")).message, "User enrollment succeeded.");
    PlugOnly("");
    WriteList("email,pin\r\nmia@veltaris.test," + kUserPin + "\r\ncarl@veltaris.test,\r\nzed@veltaris.test," +
              kUserPin + "\r\nanna@veltaris.test,\r\neve@veltaris.test,\r\n");
    env->SetFault("uploadCSR", "call:2,status:503"); // the second upload of the list: carl's
    OpenList();
    EXPECT_FALSE(EnrollButton()->IsEnabled());
    EXPECT_FALSE(IsMenuItemEnabled(ID_ENROLL_LIST));
    EXPECT_FALSE(IsMenuItemEnabled(wxID_PREFERENCES));
    EXPECT_EQ(State(0), "waiting");
    EXPECT_EQ(Batch()->ReportPath(), "");

    const size_t boxesBefore = boxes.shown.size();
    boxes.Answer({wxID_NO}); // modules that hold their certificate are skipped
    Click(BatchButton(ID_BATCH_START));
    ASSERT_EQ(boxes.shown.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.shown.back().message,
              "When a module already holds its user's certificate, re-issue the certificate?\n\n"
              "Yes: re-issue it. No: leave the module as it is and skip the user.");
    const std::string reportPath = listDir + "/department-report.csv";
    ASSERT_EQ(chooserCalls.size(), 2u);
    EXPECT_TRUE(chooserCalls[1].save);
    EXPECT_EQ(chooserCalls[1].defaultPath, reportPath); // beside the list

    WaitForPrompt("Insert the module for mia@veltaris.test");
    PlugOnly("VT-LIST-0");
    // The administrator pulls mia's module out before the batch asks for
    // the next one: only the insertion is asked for.
    ASSERT_TRUE(gui::PumpUntil([&] { return State(0) == "done"; }, e2e::kActionSeconds));
    PlugOnly("");
    WaitForPrompt("Insert the module for carl@veltaris.test");
    PlugOnly("VT-LIST-1");
    WaitForModuleRequest("zed@veltaris.test");
    EXPECT_EQ(State(1), "failed");
    EXPECT_EQ(std::string(Batch()->RowDetail(1).utf8_str()).rfind("Failed to send enrollment request: ", 0), 0u);
    PlugOnly("VT-LIST-2");
    // The fourth user's module is asked for while the third's is still in.
    WaitForPrompt("Remove the finished module, then insert the module for anna@veltaris.test");
    EXPECT_EQ(State(2), "skipped");
    EXPECT_EQ(State(3), "insert module");
    PlugOnly("VT-LIST-3");
    WaitForModuleRequest("eve@veltaris.test");
    PlugOnly("VT-STRAY");
    env->PlugModule(kOtherSlot, "VT-LIST-4");
    WaitForPrompt("More than one module is plugged in - leave only the module for eve@veltaris.test");
    env->UnplugModule("VT-STRAY");
    WaitForEnd();
    EXPECT_EQ(Prompt(), "Finished: 3 enrolled and verified, 1 failed, 1 skipped, 0 not started. "
                        "Remove the last module; the report is " +
                            reportPath + ".");
    EXPECT_EQ(Batch()->Progress(), 5);
    for (size_t row : {0u, 3u, 4u})
        EXPECT_EQ(State(row), "done") << row;
    EXPECT_EQ(boxes.shown.size(), boxesBefore + 1); // no box asked for a module
    // The users' progress lines are in the main window's pane.
    EXPECT_NE(Collapsed(PaneText()).find("Initializing new device (VT-LIST-4 )..."), std::string::npos);

    // The report, compared with what each module holds.
    struct stat info {};
    ASSERT_EQ(stat(reportPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const veltaris::BatchReport report = Report(reportPath);
    ASSERT_EQ(report.Rows().size(), 5u);
    const auto& rows = report.Rows();
    EXPECT_EQ(rows[0].result, veltaris::BatchResult::EnrolledAndVerified);
    EXPECT_EQ(rows[1].result, veltaris::BatchResult::Failed);
    EXPECT_EQ(rows[2].result, veltaris::BatchResult::Skipped);
    EXPECT_EQ(rows[3].result, veltaris::BatchResult::EnrolledAndVerified);
    EXPECT_EQ(rows[4].result, veltaris::BatchResult::EnrolledAndVerified);
    EXPECT_EQ(rows[0].generatedPin, "");
    EXPECT_EQ(rows[2].generatedPin, "");
    ExpectModuleAsReported("VT-LIST-0", "mia@veltaris.test", kUserPin, rows[0]);
    ExpectModuleAsReported("VT-LIST-3", "anna@veltaris.test", rows[3].generatedPin, rows[3]);
    ExpectModuleAsReported("VT-LIST-4", "eve@veltaris.test", rows[4].generatedPin, rows[4]);
    PlugOnly("VT-LIST-1");
    EXPECT_TRUE(ReadModule(kSlot, rows[1].generatedPin).pinAccepted);
    EXPECT_TRUE(ReadModule(kSlot, rows[1].generatedPin).certificates.empty());

    // The drawn PINs are in the report and nowhere else: not in the log, the
    // pane, a box, the list or any other file the program or the module keeps.
    std::vector<std::string> drawn;
    for (const size_t i : {1u, 3u, 4u}) {
        EXPECT_EQ(rows[i].generatedPin.size(), 8u);
        drawn.push_back(rows[i].generatedPin);
    }
    ExpectOnlyInReport(drawn, reportPath);
    // The list's own PIN is only in the list.
    EXPECT_EQ(FileText(reportPath).find(kUserPin), std::string::npos);

    // Closing the ended batch gives the main window back.
    Batch()->Close();
    ASSERT_TRUE(gui::PumpUntil([&] { return Batch() == nullptr; }));
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_TRUE(IsMenuItemEnabled(ID_ENROLL_LIST));
    EXPECT_TRUE(IsMenuItemEnabled(wxID_PREFERENCES));
}

// A list with a bad row names its line in a box; nothing starts.
TEST_F(BatchWindowTest, ABadRowIsNamedAndNothingStarts)
{
    env->PlugModule(kSlot, "VT-LIST-0");
    WriteList("email,pin\nmia@veltaris.test,654321\ncarl@veltaris.test,12345\n");
    env->ForgetRequests();
    const size_t boxesBefore = boxes.shown.size();
    ASSERT_TRUE(ChooseMenuItem(ID_ENROLL_LIST));
    ASSERT_EQ(boxes.shown.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.shown.back().message, "Line 3 of the list: The minimum PIN length is 6 characters.");
    EXPECT_EQ(boxes.shown.back().caption, "Error");
    EXPECT_EQ(Batch(), nullptr);
    EXPECT_TRUE(IsMenuItemEnabled(ID_ENROLL_LIST));
    EXPECT_TRUE(env->Requests().empty());
    EXPECT_FALSE(ReadModule(kSlot, "654321").initialized);
    EXPECT_FALSE(std::filesystem::exists(listDir + "/department-report.csv"));
}

// Closing the window while a list runs asks first; No keeps it running, Yes
// cancels the current user, stops the list and closes the window.
TEST_F(BatchWindowTest, ClosingDuringAListAsksFirst)
{
    WriteList("email\nmia@veltaris.test\ncarl@veltaris.test\n");
    OpenList();
    Click(BatchButton(ID_BATCH_START));
    WaitForPrompt("Insert the module for mia@veltaris.test");
    const size_t boxesBefore = boxes.shown.size();
    boxes.Answer({wxID_NO});
    Batch()->Close();
    ASSERT_EQ(boxes.shown.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.shown.back().message, "A list enrollment is running. Do you want to cancel the "
                                          "current user, stop the list and close the window?");
    ASSERT_NE(Batch(), nullptr);
    EXPECT_TRUE(Batch()->IsRunning());

    boxes.Answer({wxID_YES});
    Batch()->Close();
    ASSERT_TRUE(gui::PumpUntil([&] { return Batch() == nullptr; }, e2e::kActionSeconds));
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    const veltaris::BatchReport report = Report(listDir + "/department-report.csv");
    ASSERT_EQ(report.Rows().size(), 1u);
    EXPECT_EQ(report.Rows()[0].failure, "User enrollment was cancelled.");
}

// Stop ends the list after the current user; opening the list again offers
// to resume it, and the resumed list asks only for the users not enrolled
// and verified.
TEST_F(BatchWindowTest, AStoppedListIsResumed)
{
    WriteList("email\nmia@veltaris.test\ncarl@veltaris.test\n");
    OpenList();
    Click(BatchButton(ID_BATCH_START));
    WaitForPrompt("Insert the module for mia@veltaris.test");
    PlugOnly("VT-LIST-0");
    WaitForModuleRequest("carl@veltaris.test");
    Click(BatchButton(ID_BATCH_STOP)); // ends the wait for carl's module
    WaitForEnd();
    EXPECT_EQ(State(0), "done");
    EXPECT_EQ(State(1), "waiting") << Batch()->RowDetail(1);
    const std::string reportPath = listDir + "/department-report.csv";
    EXPECT_EQ(Prompt(), "Stopped: 1 enrolled and verified, 0 failed, 0 skipped, 1 not started. "
                        "Remove the last module; the report is " +
                            reportPath + ".");
    Batch()->Close();
    ASSERT_TRUE(gui::PumpUntil([&] { return Batch() == nullptr; }));

    OpenListAndResume(reportPath);
    ASSERT_FALSE(HasFatalFailure());
    Click(BatchButton(ID_BATCH_START));
    WaitForModuleRequest("carl@veltaris.test");
    EXPECT_EQ(State(0), "done");
    EXPECT_EQ(std::string(Batch()->RowDetail(0).utf8_str()), "Enrolled in an earlier run.");
    PlugOnly("VT-LIST-1");
    WaitForEnd();
    const veltaris::BatchReport report = Report(reportPath);
    ASSERT_EQ(report.Rows().size(), 2u);
    ExpectModuleAsReported("VT-LIST-0", "mia@veltaris.test", report.Rows()[0].generatedPin, report.Rows()[0]);
    ExpectModuleAsReported("VT-LIST-1", "carl@veltaris.test", report.Rows()[1].generatedPin, report.Rows()[1]);
}

// This test program again, in a process of its own, running one test with
// this process's variables (but GoogleTest's) and `variables` on top; what it
// prints goes to `outputPath`. Killed when it goes out of scope still running.
class ChildTestProgram {
public:
    ChildTestProgram(const std::string& test, const std::map<std::string, std::string>& variables,
                     const std::string& outputPath)
        : m_outputPath(outputPath)
    {
        std::vector<std::string> settings;
        for (const auto& [name, value] : variables)
            settings.push_back(name + "=" + value);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string setting = *entry;
            const std::string name = setting.substr(0, setting.find('='));
            // GoogleTest's own (sharding, the XML output) are this run's.
            if (variables.count(name) == 0 && name.rfind("GTEST_", 0) != 0)
                settings.push_back(setting);
        }
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::vector<std::string> arguments = {program, "--gtest_filter=" + test,
                                                    "--gtest_also_run_disabled_tests"};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int error = posix_spawn(&m_pid, program.c_str(), &actions, nullptr,
                                      Pointers(arguments).data(), Pointers(settings).data());
        posix_spawn_file_actions_destroy(&actions);
        m_started = error == 0;
        if (!m_started)
            m_pid = -1;
    }
    ~ChildTestProgram() { Kill(); }
    ChildTestProgram(const ChildTestProgram&) = delete;
    ChildTestProgram& operator=(const ChildTestProgram&) = delete;

    bool Started() const { return m_started; }
    bool Running()
    {
        if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }
    // Kills it with SIGKILL (when it still runs) and waits for its end; its
    // wait status.
    int Kill()
    {
        if (Running()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
        return m_status;
    }
    std::string Output() const { return FileText(m_outputPath); }

private:
    // The argv/envp form: pointers into `texts`, then a null pointer.
    static std::vector<char*> Pointers(const std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (const std::string& text : texts)
            pointers.push_back(const_cast<char*>(text.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }

    std::string m_outputPath;
    bool m_started = false;
    pid_t m_pid = -1;
    int m_status = 0;
};

// Where the program is killed in the middle of the second user: the server
// holds back this request of that user until the kill.
struct KillPoint {
    const char* name;
    const char* heldOperation;
    bool moduleTouched; // the module holds the user PIN and the key pair by then
};

// A program killed with SIGKILL in the middle of a list, then the list opened
// again in a new window and resumed. The killed program is this test program
// run again in a child process (KilledListChild below) with this test's
// environment: server, modules, settings and list.
class KilledListTest : public BatchWindowTest, public testing::WithParamInterface<KillPoint> {
protected:
    // Whether the report's row `index` says `result` (false without a report).
    bool ReportSays(const std::string& path, size_t index, veltaris::BatchResult result) const
    {
        const std::optional<veltaris::BatchReport> report = veltaris::ReadReportFile(path);
        return report && report->Rows().size() > index && report->Rows()[index].result == result;
    }
    bool Held(const std::string& operation) const
    {
        const std::vector<std::string> held = env->DelayedOperations();
        return std::find(held.begin(), held.end(), operation) != held.end();
    }
    // The list started in the window of a program in a child process.
    std::unique_ptr<ChildTestProgram> StartListInChild()
    {
        const std::string childTemp = env->Root() + "/child-tmp"; // its leftovers go with the environment
        std::filesystem::create_directories(childTemp);
        std::map<std::string, std::string> variables = {{kChildListVariable, listPath}, {"TMPDIR", childTemp}};
        for (const char* name : kChildSettingsVariables)
            variables[std::string(kChildPrefix) + name] = std::getenv(name);
        return std::make_unique<ChildTestProgram>("KilledListChild.DISABLED_RunsTheListUntilKilled", variables,
                                                  env->Root() + "/child-output.txt");
    }
};

TEST_P(KilledListTest, TheResumedListCompletesTheUserInProgress)
{
    const KillPoint& point = GetParam();
    WriteList("email\nmia@veltaris.test\ncarl@veltaris.test\nanna@veltaris.test\n");
    const std::string reportPath = listDir + "/department-report.csv";
    env->SetFault(point.heldOperation, "call:2,delay:600000"); // carl's, the list's second user
    env->PlugModule(kSlot, "VT-LIST-0");
    const std::unique_ptr<ChildTestProgram> child = StartListInChild();
    ASSERT_TRUE(child->Started());
    ASSERT_TRUE(gui::PumpUntil(
        [&] { return !child->Running() || ReportSays(reportPath, 0, veltaris::BatchResult::EnrolledAndVerified); },
        e2e::kActionSeconds));
    ASSERT_TRUE(child->Running()) << child->Output();
    PlugOnly("VT-LIST-1");
    ASSERT_TRUE(gui::PumpUntil([&] { return !child->Running() || Held(point.heldOperation); }, e2e::kActionSeconds));
    ASSERT_TRUE(child->Running()) << child->Output();
    const int status = child->Kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << child->Output();
    env->SetFault(point.heldOperation, "");

    // What the killed program left: mia enrolled and verified; carl's row
    // written with the drawn PIN before the module was touched.
    const veltaris::BatchReport killed = Report(reportPath);
    ASSERT_EQ(killed.Rows().size(), 2u);
    const veltaris::ReportRow mia = killed.Rows()[0];
    const veltaris::ReportRow carl = killed.Rows()[1];
    EXPECT_EQ(mia.result, veltaris::BatchResult::EnrolledAndVerified);
    EXPECT_EQ(carl.result, veltaris::BatchResult::Failed);
    EXPECT_EQ(carl.failure, "The enrollment did not finish.");
    ASSERT_EQ(carl.generatedPin.size(), 8u);
    const ModuleContents left = ReadModule(kSlot, carl.generatedPin);
    EXPECT_EQ(left.initialized, point.moduleTouched);
    EXPECT_EQ(left.privateKeys.size(), point.moduleTouched ? 1u : 0u);
    EXPECT_TRUE(left.certificates.empty());
    // mia's module goes back in: the resumed list must not take it for carl.
    PlugOnly("VT-LIST-0");
    const std::string miaCertificate = ExpectEnrolled(kSlot, User("mia@veltaris.test"), mia.generatedPin);

    // A new window opens the list and resumes it.
    DestroyWindow();
    OpenWindow();
    ASSERT_FALSE(HasFatalFailure());
    LogIn();
    AnswerFileDialogs();
    OpenListAndResume(reportPath);
    ASSERT_FALSE(HasFatalFailure());
    boxes.Answer({wxID_NO}); // modules that hold their certificate are skipped
    Click(BatchButton(ID_BATCH_START));
    WaitForPrompt("Remove the finished module, then insert the module for carl@veltaris.test");
    EXPECT_EQ(State(0), "done");
    EXPECT_EQ(std::string(Batch()->RowDetail(0).utf8_str()), "Enrolled in an earlier run.");
    PlugOnly("VT-LIST-1");
    WaitForModuleRequest("anna@veltaris.test");
    PlugOnly("VT-LIST-2");
    WaitForEnd();
    EXPECT_EQ(Prompt(), "Finished: 3 enrolled and verified, 0 failed, 0 skipped, 0 not started. "
                        "Remove the last module; the report is " +
                            reportPath + ".");

    // The report, compared with what each module holds; mia's row and module
    // as the killed program left them, carl's module completed with the PIN
    // drawn before the kill.
    const veltaris::BatchReport report = Report(reportPath);
    ASSERT_EQ(report.Rows().size(), 3u);
    const auto& rows = report.Rows();
    for (const veltaris::ReportRow& row : rows)
        EXPECT_EQ(row.result, veltaris::BatchResult::EnrolledAndVerified) << row.email << ": " << row.failure;
    EXPECT_EQ(rows[0].time, mia.time);
    EXPECT_EQ(rows[0].certificateSerial, mia.certificateSerial);
    EXPECT_EQ(rows[1].generatedPin, carl.generatedPin);
    EXPECT_EQ(ExpectModuleAsReported("VT-LIST-0", "mia@veltaris.test", mia.generatedPin, rows[0]), miaCertificate);
    ExpectModuleAsReported("VT-LIST-1", "carl@veltaris.test", carl.generatedPin, rows[1]);
    ExpectModuleAsReported("VT-LIST-2", "anna@veltaris.test", rows[2].generatedPin, rows[2]);
    // Also the killed program's log holds no drawn PIN.
    ExpectOnlyInReport({mia.generatedPin, carl.generatedPin, rows[2].generatedPin}, reportPath);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, KilledListTest,
                         testing::Values(KillPoint{"BeforeTheModule", "csrParameters", false},
                                         KillPoint{"AtTheUpload", "uploadCSR", true}),
                         [](const testing::TestParamInfo<KillPoint>& info) { return info.param.name; });

// The killed program of KilledListTest: the window of this process, not a
// new environment but that of the test that started it (inherited through
// the variables; the toolkit's home of this process put back to the
// environment's settings). It logs in, opens the list, starts it and runs
// until it is killed: the server holds a request of the second user back.
class KilledListChild : public BatchWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(prctl(PR_SET_PDEATHSIG, SIGKILL), 0); // never outlives the test that started it
        for (const char* name : kChildSettingsVariables) {
            const char* value = std::getenv((std::string(kChildPrefix) + name).c_str());
            ASSERT_NE(value, nullptr) << "started by KilledListTest only";
            setenv(name, value, 1);
        }
        ASSERT_NE(std::getenv(kChildListVariable), nullptr);
        listPath = std::getenv(kChildListVariable);
        gui::WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        LogIn();
        AnswerFileDialogs();
    }
    void TearDown() override
    {
        if (window && Batch())
            Batch()->Destroy();
        gui::WindowTest::TearDown();
    }
};

TEST_F(KilledListChild, DISABLED_RunsTheListUntilKilled)
{
    OpenList();
    boxes.Answer({wxID_NO}); // modules that hold their certificate are skipped
    Click(BatchButton(ID_BATCH_START));
    EXPECT_FALSE(gui::PumpUntil([&] { return !Batch()->IsRunning(); }, 5 * e2e::kActionSeconds)) << Prompt();
}

} // namespace
} // namespace enroll_test
