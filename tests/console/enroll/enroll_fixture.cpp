/*
 * Fixture helpers for enrollment tests that drive the real window. Enroll fills in the address and
 * PIN, clicks the enroll button, and waits for the expected number of boxes and for the action to
 * end. It then keeps only the boxes and newest pane lines that the run added. Expected texts go
 * through PaneLinesOf, and pane lines go through Collapsed, so that blanks compare equally. The
 * module's behaviour is steered by environment variables, and TearDown clears them before checking
 * that the user PIN appears in no pane line, box or log line.
 */
#include "enroll_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace enroll_test {

// Turns each run of spaces, tabs and newlines into one space and drops leading and trailing
// blanks: "  a\t\n b  " becomes "a b".
std::string Collapsed(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Pads the serial with blanks to 16 characters, then keeps the first 15. For example,
// "VT-FAIL-0001" becomes those 12 characters plus 3 blanks, and a longer serial is cut to 15.
std::string ShownSerial(const std::string& serial)
{
    std::string field = serial;
    field.resize(16, ' ');
    return field.substr(0, 15);
}

std::vector<std::string> PaneLinesOf(const std::vector<std::string>& texts)
{
    std::vector<std::string> lines;
    for (const std::string& text : texts)
        lines.push_back(Collapsed(text));
    return lines;
}

void EnrollTest::SetUp()
{
    WindowE2eTest::SetUp();
    // A fatal failure in the base setup leaves no usable window, so the login is skipped.
    if (HasFatalFailure())
        return;
    LogIn();
}

void EnrollTest::TearDown()
{
    // Cleared first, so a failing or tracing rule never reaches the next test even when the checks
    // below fail.
    StopModuleVariables();
    if (window) {
        EXPECT_TRUE(gui::PumpUntil([&] { return window->RunningWorkers() == 0; }, e2e::kActionSeconds));
        EXPECT_EQ(PaneText().find(kUserPin), std::string::npos) << "user PIN in the status pane";
        for (const gui::Boxes::Box& box : boxes.shown)
            EXPECT_EQ(box.message.find(kUserPin), std::string::npos) << "user PIN in a box: " << box.message;
    }
    for (const std::string& line : LogTexts())
        EXPECT_EQ(line.find(kUserPin), std::string::npos) << "user PIN logged: " << line;
    WindowE2eTest::TearDown();
}

e2e::SeedUser EnrollTest::User(const std::string& email)
{
    for (const e2e::SeedUser& user : e2e::DefaultUsers())
        if (user.email == email)
            return user;
    // A non-fatal failure with an empty user lets the test go on and report its other checks.
    ADD_FAILURE() << "no seed user " << email;
    return {};
}

EnrollTest::Run EnrollTest::Enroll(const std::string& email, const std::string& pin, size_t boxCount,
                                   std::initializer_list<int> answers)
{
    Run run;
    const size_t boxesBefore = boxes.shown.size();
    const size_t shownBefore = window->StatusLinesShown();
    // The answers are queued before the click, so the boxes the run raises take them in order.
    boxes.Answer(answers);
    NewUserEmail()->SetValue(wxString::FromUTF8(email));
    Pin()->SetValue(wxString::FromUTF8(pin));
    Click(EnrollButton());
    EXPECT_TRUE(WaitForBoxes(boxesBefore + boxCount)) << "boxes shown: " << boxes.shown.size() - boxesBefore;
    EXPECT_TRUE(WaitForActionEnd());
    run.boxes.assign(boxes.shown.begin() + boxesBefore, boxes.shown.end());
    // The run's lines are the newest in the pane, which drops the oldest ones
    // of a long session.
    const std::vector<std::string> lines = PaneLines();
    // The pane may have dropped its oldest lines, so at most the lines it still holds are taken.
    // For example, 5 lines added to a 40-line pane give its last 5.
    const size_t added = window->StatusLinesShown() - shownBefore;
    EXPECT_LE(added, lines.size()) << "the run's lines are no longer all in the pane";
    run.status.assign(lines.end() - static_cast<std::ptrdiff_t>(std::min(added, lines.size())), lines.end());
    // An empty box is added so that run.boxes never ends up empty.
    if (run.boxes.empty())
        run.boxes.push_back({});
    return run;
}

std::vector<std::string> EnrollTest::PaneLines() const
{
    std::vector<std::string> lines;
    std::istringstream text(PaneText());
    for (std::string line; std::getline(text, line);) {
        line = Collapsed(line);
        // Lines that are blank after collapsing are dropped, so pane lines and PaneLinesOf texts
        // line up.
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

bool EnrollTest::LoggedError(const std::string& text) const
{
    for (const std::string& line : LogTexts())
        if (line == "(E): " + text)
            return true;
    return false;
}

std::string EnrollTest::ExpectEnrolled(CK_SLOT_ID slot, const e2e::SeedUser& user, const std::string& pin)
{
    const ModuleContents module = ReadModule(slot, pin);
    EXPECT_TRUE(module.initialized);
    EXPECT_EQ(module.label, EnrolledTokenLabel());
    EXPECT_TRUE(module.pinAccepted);
    const std::string p256 = "\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07";
    EXPECT_EQ(module.privateKeys.size(), 1u);
    for (const ModuleObject& key : module.privateKeys) {
        EXPECT_EQ(key.label, user.alias);
        EXPECT_EQ(key.id, user.alias);
        EXPECT_EQ(key.ecParams, p256);
    }
    EXPECT_EQ(module.publicKeys.size(), 1u);
    for (const ModuleObject& key : module.publicKeys) {
        EXPECT_EQ(key.label, user.alias);
        EXPECT_EQ(key.id, user.alias);
    }
    EXPECT_EQ(module.certificates.size(), 1u);
    // Returns an empty string when the counts are wrong, so callers comparing issued certificates
    // see a mismatch.
    if (module.certificates.size() != 1 || module.publicKeys.size() != 1)
        return {};
    const ModuleObject& certificate = module.certificates[0];
    EXPECT_EQ(certificate.label, user.alias);
    EXPECT_EQ(certificate.id, user.alias);
    const CertificateCheck check = CheckCertificate(certificate.value, env->CaFile());
    EXPECT_TRUE(check.verifies) << check.verifyOutput;
    EXPECT_FALSE(check.publicKeyInfo.empty());
    EXPECT_EQ(check.publicKeyInfo, PublicKeyInfo(module.publicKeys[0]))
        << "the certificate does not carry the module's key";
    // Takes the text between "CN=" and the first comma: "CN=No Alias,O=Veltaris LTD,C=GB" gives
    // "No Alias".
    const std::string name = user.dn.substr(3, user.dn.find(',') - 3);
    EXPECT_NE(check.subject.find("CN=" + name), std::string::npos) << check.subject;
    EXPECT_NE(check.keyUsage.find("Digital Signature, Non Repudiation"), std::string::npos) << check.keyUsage;
    return certificate.value;
}

void EnrollTest::SetModuleVariable(const std::string& name, const std::string& value)
{
    // Overwrites any earlier value of the variable.
    setenv(name.c_str(), value.c_str(), 1);
}

void EnrollTest::StartModuleTrace()
{
    // A new file each time: the module opens the trace again only when the
    // variable's value changes, and appends to it.
    m_tracePath = env->Root() + "/vtoken-trace-" + std::to_string(++m_traces);
    std::remove(m_tracePath.c_str());
    SetModuleVariable("VTOKEN_TRACE", m_tracePath);
}

std::vector<std::string> EnrollTest::ModuleTrace() const
{
    std::vector<std::string> lines;
    // A trace file that was never written yields no lines, the same as an empty one.
    std::ifstream in(m_tracePath);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void EnrollTest::StopModuleVariables()
{
    unsetenv("VTOKEN_FAIL");
    unsetenv("VTOKEN_TRACE");
    unsetenv("VTOKEN_HANDLES");
}

} // namespace enroll_test
