// A canary for secrets: a login and an enrollment of a new module run with
// distinctive values for the user PIN, the security-officer PIN, the bearer
// token and the session cookie; afterwards none of them may be found in the
// program's log (every level enabled), the status pane, any box, the files
// the program keeps (settings, data directory) or the server's log. The run
// first proves that each value really was in play.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <wx/button.h>
#include <wx/log.h>

#include "BatchReport.h"

#include "enroll_fixture.h"

namespace enroll_test {
namespace {

const CK_SLOT_ID kSlot = 1;

struct Secret {
    const char* name;
    std::string value;
};

std::vector<Secret> Secrets()
{
    return {{"user PIN", kUserPin},
            {"security-officer PIN", e2e::kSecurityOfficerPin},
            {"bearer token", e2e::kBearerToken},
            {"session cookie", e2e::kSessionCookie}};
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file below `directory`.
std::vector<std::string> FilesBelow(const std::string& directory)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, error))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    return files;
}

// The settings text without its SOPin line: the one place where that PIN is
// kept, as the administrator configured it.
std::string WithoutSecurityOfficerPinLine(const std::string& settings)
{
    std::istringstream lines(settings);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SOPin=", 0) != 0)
            kept += line + "\n";
    return kept;
}

class SecretsCanary : public EnrollTest {
protected:
    void SetUp() override
    {
        // Everything the program may log reaches the log file, the login's
        // records included.
        m_verbose = wxLog::GetVerbose();
        m_level = wxLog::GetLogLevel();
        wxLog::SetVerbose(true);
        wxLog::SetLogLevel(wxLOG_Max);
        EnrollTest::SetUp();
    }
    void TearDown() override
    {
        EnrollTest::TearDown();
        wxLog::SetVerbose(m_verbose);
        wxLog::SetLogLevel(m_level);
    }

    // Fails for every secret found in `text`, naming the place.
    void ExpectNoSecretIn(const std::string& place, const std::string& text)
    {
        for (const Secret& secret : Secrets())
            EXPECT_EQ(text.find(secret.value), std::string::npos) << "the " << secret.name << " is in " << place;
        for (const std::string& pin : drawnPins)
            EXPECT_EQ(text.find(pin), std::string::npos) << "a drawn PIN is in " << place;
    }

    // Everything the program showed, logged or keeps, and what the server
    // logged, holds none of the secrets; the settings keep the SO PIN in
    // its own line.
    void ExpectNoSecretLeft()
    {
        wxLog::FlushActive();
        ExpectNoSecretIn("the program's log", FileText(m_logPath));
        ExpectNoSecretIn("the status pane", PaneText());
        for (const gui::Boxes::Box& box : boxes.shown) {
            ExpectNoSecretIn("a box's message: " + box.message, box.message);
            ExpectNoSecretIn("a box's caption: " + box.caption, box.caption);
        }
        const std::string settings = env->SettingsText();
        EXPECT_NE(settings.find("SOPin=" + e2e::kSecurityOfficerPin), std::string::npos);
        ExpectNoSecretIn("the settings file", WithoutSecurityOfficerPinLine(settings));
        for (const std::string& file : FilesBelow(env->Root() + "/data"))
            ExpectNoSecretIn(file, FileText(file));
        for (const std::string& file : FilesBelow(env->Root() + "/config"))
            if (file != env->UserConfigFile())
                ExpectNoSecretIn(file, FileText(file));
        ASSERT_EQ(env->StopServer(), 0);
        const std::string serverLog = env->ServerLog();
        EXPECT_NE(serverLog.find("/api/v1/user-signature-certificates"), std::string::npos) << serverLog;
        ExpectNoSecretIn("the server's log", serverLog);
    }

    std::vector<std::string> drawnPins; // PINs that a list enrollment drew

private:
    bool m_verbose = false;
    wxLogLevel m_level = wxLOG_Message;
};

TEST_F(SecretsCanary, LoginAndEnrollmentOfANewModuleLeaveNoSecretBehind)
{
    const e2e::SeedUser user = User("mia@veltaris.test");
    env->PlugModule(kSlot, "VT-CANARY-01");
    const Run run = Enroll(user.email);
    ASSERT_EQ(Final(run).message, "User enrollment succeeded.");
    ExpectEnrolled(kSlot, user);

    // Each value was in play: the module took both PINs, the server saw its
    // own token and cookie coming back.
    EXPECT_EQ(LogInAsSecurityOfficer(kSlot, e2e::kSecurityOfficerPin), static_cast<CK_RV>(CKR_OK));
    EXPECT_TRUE(ReadModule(kSlot, kUserPin).pinAccepted);
    const std::vector<web::json::value> uploads = env->Requests("uploadCSR");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].at("authorization").as_string(), "issued");
    ASSERT_TRUE(uploads[0].has_field("cookie"));
    EXPECT_NE(uploads[0].at("cookie").as_string().find(e2e::kSessionCookie), std::string::npos);
    EXPECT_FALSE(LogTexts().empty());

    ExpectNoSecretLeft();
}

// A list enrollment with a PIN from the list and a drawn one: the drawn PIN
// is written to the report and nowhere else; the list's PIN not even there.
TEST_F(SecretsCanary, AListEnrollmentLeavesNoSecretBehindButTheDrawnPinInTheReport)
{
    const std::string listPath = env->Root() + "/department.csv";
    const std::string reportPath = env->Root() + "/department-report.csv";
    std::ofstream(listPath) << "email,pin\nmia@veltaris.test," << kUserPin << "\ncarl@veltaris.test,\n";
    window->SetFileChooser([&](wxWindow*, const wxString&, const wxString& defaultPath, bool save) {
        return save ? defaultPath : wxString::FromUTF8(listPath);
    });
    ASSERT_TRUE(ChooseMenuItem(ID_ENROLL_LIST));
    CBatchWindow* batch = window->BatchWindow();
    ASSERT_NE(batch, nullptr);
    auto* start = dynamic_cast<wxButton*>(batch->FindWindow(ID_BATCH_START));
    ASSERT_TRUE(gui::PumpUntil([&] { return start->IsShownOnScreen(); }));
    Click(start);
    for (const std::string email : {"mia@veltaris.test", "carl@veltaris.test"}) {
        ASSERT_TRUE(gui::PumpUntil([&] { return batch->Prompt().EndsWith(email); }, e2e::kActionSeconds));
        std::ofstream(env->ModuleDir() + "/slots") << kSlot << " VT-CANARY-" << email.substr(0, 3) << "\n";
    }
    ASSERT_TRUE(gui::PumpUntil([&] { return !batch->IsRunning(); }, e2e::kActionSeconds));
    const std::optional<veltaris::BatchReport> report = veltaris::ReadReportFile(reportPath);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->Rows().size(), 2u);
    for (const veltaris::ReportRow& row : report->Rows())
        EXPECT_EQ(row.result, veltaris::BatchResult::EnrolledAndVerified) << row.failure;
    ASSERT_EQ(report->Rows()[1].generatedPin.size(), 8u);
    drawnPins.push_back(report->Rows()[1].generatedPin);
    // Both PINs were in play: each module takes its own.
    EXPECT_TRUE(ReadModule(kSlot, drawnPins[0]).pinAccepted);
    std::ofstream(env->ModuleDir() + "/slots") << kSlot << " VT-CANARY-mia\n";
    EXPECT_TRUE(ReadModule(kSlot, kUserPin).pinAccepted);
    EXPECT_EQ(FileText(reportPath).find(kUserPin), std::string::npos);
    EXPECT_NE(FileText(reportPath).find(drawnPins[0]), std::string::npos);
    batch->Close();
    ASSERT_TRUE(gui::PumpUntil([&] { return window->BatchWindow() == nullptr; }));

    // The report and the list hold the PINs by design; nothing else may.
    std::filesystem::remove(reportPath);
    std::filesystem::remove(listPath);
    ExpectNoSecretLeft();
}

} // namespace
} // namespace enroll_test
