/*
 * Provides the fixture for the main-window tests under Wine. SetUp resets the reference server,
 * makes a fresh module directory for the test, points the virtual token at it through VTOKEN_DIR,
 * writes the registry settings and only then lets the base class build the window. Login and
 * enrollment helpers click buttons and pump events until the expected boxes appear or the action
 * ends. Module helpers edit the slots, token-<serial> and readback files in that shared directory,
 * or open a PKCS#11 session of their own on the krym.dll the window loaded. TearDown releases any
 * held call, waits for workers to finish and then checks that no secret reached the pane, a box or
 * the log.
 */
#include "window_windows_fixture.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "test_servers.h"

namespace window_windows_test {
namespace {

using session_windows_test::kCookieId;
using session_windows_test::kToken;

std::wstring Wide(const std::string& text)
{
    // Converting through wxString keeps non-ASCII characters intact in registry names and values.
    return std::wstring(wxString::FromUTF8(text).wc_str());
}

std::wstring SettingsKey(const std::string& section)
{
    // "Connection" gives Software\<kTestAppName>\Connection. An empty section gives the
    // application key itself, which RemoveKey deletes.
    return L"Software\\" + Wide(kTestAppName) + (section.empty() ? L"" : L"\\" + Wide(section));
}

void WriteValue(HKEY root, const std::string& section, const std::string& name, const std::string& value)
{
    const std::wstring data = Wide(value);
    // REG_SZ sizes are in bytes and include the terminating null. "abc" takes (3+1)*2 = 8 bytes
    // with Windows' 2-byte wchar_t.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    // RegSetKeyValueW creates the subkey when it is missing, so no separate create call is needed.
    ASSERT_EQ(RegSetKeyValueW(root, SettingsKey(section).c_str(), Wide(name).c_str(), REG_SZ, data.c_str(), bytes),
              ERROR_SUCCESS);
}

void RemoveKey(HKEY root)
{
    // Both results are ignored, so removing a key that was never written is no failure. The second
    // call removes the key itself if the tree delete left it.
    RegDeleteTreeW(root, SettingsKey("").c_str());
    RegDeleteKeyW(root, SettingsKey("").c_str());
}

// The directory under which each test keeps its modules (a Windows path of
// the build machine's file system, Z:\...).
std::string StateRoot()
{
    const char* root = std::getenv("VELTARIS_WINDOW_TEST_STATE");
    // An unset variable and an empty one are both treated as missing.
    if (root == nullptr || *root == '\0')
        throw std::runtime_error("VELTARIS_WINDOW_TEST_STATE names no directory");
    return root;
}

// The current test's name, usable as a directory name.
std::string TestDirectoryName()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised names contain slashes, e.g. "Cases/WindowStoredUrl" plus
    // "IsRead.../only_in_the_machine_key". Turning each slash into '_' keeps the name to a single
    // directory level.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The variable in the C runtime's environment, which krym.dll reads with
// getenv.
void SetVariable(const std::string& name, const std::string& value)
{
    // _putenv_s with an empty value removes the variable, which is how TearDown clears
    // VTOKEN_FAIL.
    ASSERT_EQ(_putenv_s(name.c_str(), value.c_str()), 0) << name;
}

} // namespace

void WriteSettings(const std::string& serverURL, const std::string& securityOfficerPin)
{
    // Both keys are cleared first, so a machine value left by an earlier test cannot serve as a
    // fallback.
    RemoveSettings();
    WriteValue(HKEY_CURRENT_USER, "Connection", "ServerURL", serverURL);
    WriteValue(HKEY_CURRENT_USER, "Device", "SOPin", securityOfficerPin);
}

void RemoveSettings()
{
    RemoveKey(HKEY_CURRENT_USER);
    RemoveKey(HKEY_LOCAL_MACHINE);
}

void WriteMachineSetting(const std::string& section, const std::string& name, const std::string& value)
{
    WriteValue(HKEY_LOCAL_MACHINE, section, name, value);
}

void RemoveUserSetting(const std::string& section, const std::string& name)
{
    // Only the value is deleted and the key stays, so the window falls back to the machine key for
    // this one name.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, SettingsKey(section).c_str(), Wide(name).c_str());
}

void ClearModules()
{
    // Removes every test's directory under the root, not just the current one.
    std::filesystem::remove_all(StateRoot());
}

std::string ShownSerial(const std::string& serial)
{
    std::string field = serial;
    // "ABC" is padded to 16 characters and cut to 15, then Collapsed drops the trailing blanks,
    // leaving "ABC". A 20-character serial keeps only its first 15.
    field.resize(16, ' ');
    return Collapsed(field.substr(0, 15));
}

std::string Collapsed(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        // A blank at the start or after another blank is skipped, and each kept blank becomes a
        // space. "a \t b" becomes "a b".
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    // Loop collapsing leaves at most one trailing space, which is removed here.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void WindowWindowsTest::SetUp()
{
    // An ASSERT inside a helper only returns from that helper, hence the HasFatalFailure check
    // before going on.
    session_windows_test::ResetServer("good");
    if (HasFatalFailure())
        return;
    m_moduleDir = StateRoot() + "\\" + TestDirectoryName();
    // create_directories returns false for a directory that already exists, so any left by an
    // earlier run must be removed first.
    std::filesystem::remove_all(m_moduleDir);
    ASSERT_TRUE(std::filesystem::create_directories(m_moduleDir)) << m_moduleDir;
    // Set before the base SetUp builds the window.
    SetVariable("VTOKEN_DIR", m_moduleDir);
    WriteSettings(session_windows_test::ServerUrl("good"), kSecurityOfficerPin);
    if (HasFatalFailure())
        return;
    gui::WindowTest::SetUp();
    // Confirms that the window read the URL just written to the user key.
    ASSERT_EQ(window->GetServerURL(), wxString::FromUTF8(session_windows_test::ServerUrl("good")));
}

void WindowWindowsTest::TearDown()
{
    // A module call still held back would keep the action running for ever.
    std::error_code ignored;
    // Deleting the file lets a paused call go on. The error is ignored when no pause was set.
    std::filesystem::remove(HeldCallFile(), ignored);
    if (window) {
        // The pane is read only once every worker has stopped, so late status lines are included
        // in the secret check.
        EXPECT_TRUE(gui::PumpUntil([&] { return window->RunningWorkers() == 0; }, kActionSeconds));
        const std::string pane = PaneText();
        for (const std::string& secret : {kToken, kCookieId, kSecurityOfficerPin, kUserPin})
            EXPECT_EQ(pane.find(secret), std::string::npos) << "a secret in the status pane";
    }
    // Boxes and the log are checked even when no window was built.
    for (const gui::Boxes::Box& box : boxes.shown)
        for (const std::string& secret : {kToken, kCookieId, kSecurityOfficerPin, kUserPin})
            EXPECT_EQ(box.message.find(secret), std::string::npos) << "a secret in a box: " << box.message;
    for (const std::string& line : LogTexts())
        for (const std::string& secret : {kToken, kCookieId, kSecurityOfficerPin, kUserPin})
            EXPECT_EQ(line.find(secret), std::string::npos) << "a secret logged: " << line;
    gui::WindowTest::TearDown();
    RemoveSettings();
    // Clears the fault rules so that they do not carry into the next test.
    SetVariable("VTOKEN_FAIL", "");
}

gui::Boxes::Box WindowWindowsTest::AttemptLogIn(const std::string& email)
{
    // The login's box will be boxes.shown[before].
    const size_t before = boxes.shown.size();
    AdminEmail()->SetValue(wxString::FromUTF8(email));
    Click(LoginButton());
    if (!WaitForBoxes(before + 1)) {
        ADD_FAILURE() << "no box after the login of " << email;
        // An empty box makes the caller's message comparison fail instead of indexing past the
        // end.
        return {};
    }
    EXPECT_TRUE(WaitForActionEnd());
    return boxes.shown[before];
}

void WindowWindowsTest::LogIn(const std::string& email)
{
    const gui::Boxes::Box box = AttemptLogIn(email);
    ASSERT_EQ(box.message, "Admin login succeeded - remove the admin key now.") << box.message;
    ASSERT_FALSE(LoginButton()->IsEnabled());
    ASSERT_TRUE(EnrollButton()->IsEnabled());
}

WindowWindowsTest::Run WindowWindowsTest::Enroll(const std::string& email, size_t boxCount,
                                                 std::initializer_list<int> answers)
{
    Run run;
    const size_t boxesBefore = boxes.shown.size();
    const size_t shownBefore = window->StatusLinesShown();
    // Answers are queued before the click because the boxes appear during the action.
    boxes.Answer(answers);
    NewUserEmail()->SetValue(wxString::FromUTF8(email));
    Pin()->SetValue(wxString::FromUTF8(kUserPin));
    Click(EnrollButton());
    EXPECT_TRUE(WaitForBoxes(boxesBefore + boxCount)) << "boxes shown: " << boxes.shown.size() - boxesBefore;
    EXPECT_TRUE(WaitForActionEnd());
    run.boxes.assign(boxes.shown.begin() + boxesBefore, boxes.shown.end());
    const std::vector<std::string> lines = PaneLines();
    // The count of lines this run added. With 10 shown before, 14 after and 20 pane lines, the
    // run's status is the last 4. min() keeps the range inside the pane if older lines were
    // dropped.
    const size_t added = window->StatusLinesShown() - shownBefore;
    EXPECT_LE(added, lines.size()) << "the run's lines are no longer all in the pane";
    run.status.assign(lines.end() - static_cast<std::ptrdiff_t>(std::min(added, lines.size())), lines.end());
    // Gives Final() a box to return when none was shown.
    if (run.boxes.empty())
        run.boxes.push_back({});
    return run;
}

bool WindowWindowsTest::WaitForBoxes(size_t count)
{
    return gui::PumpUntil([&] { return boxes.shown.size() >= count; }, kActionSeconds);
}

bool WindowWindowsTest::WaitForActionEnd()
{
    // After the action ends, queued events are handled so the final state and box are visible.
    return gui::PumpUntil([&] { return !window->IsActionRunning(); }, kActionSeconds) &&
           gui::HandleQueuedEvents(window);
}

std::vector<std::string> WindowWindowsTest::PaneLines() const
{
    std::vector<std::string> lines;
    std::istringstream text(PaneText());
    for (std::string line; std::getline(text, line);) {
        line = Collapsed(line);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

bool WindowWindowsTest::Logged(const std::string& level, const std::string& text) const
{
    // Log lines look like "(E): text". Both sides are collapsed before comparing.
    for (const std::string& line : LogTexts())
        if (Collapsed(line) == "(" + level + "): " + Collapsed(text))
            return true;
    return false;
}

void WindowWindowsTest::PlugModule(int slot, const std::string& serial)
{
    // Appends a "slot serial" line. UnplugModule rewrites the file without that serial's lines.
    std::ofstream(m_moduleDir + "\\slots", std::ios::app) << slot << " " << serial << "\n";
}

std::string WindowWindowsTest::ModuleState(const std::string& serial) const
{
    std::ifstream in(m_moduleDir + "\\token-" + serial, std::ios::binary);
    // A missing file yields an empty string, because the failed stream reads nothing.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Runs `work` in a read-write user session on the slot of krym.dll (the
// library that the window loaded), with the library initialised for it and
// finalised after: CKR_OK or the first failing code.
CK_RV InUserSession(CK_SLOT_ID slot,
                    const std::function<CK_RV(CK_FUNCTION_LIST_PTR, CK_SESSION_HANDLE)>& work)
{
    // GetModuleHandleW does not load the library. If the window has not loaded krym.dll, the
    // result is null and the function returns CKR_GENERAL_ERROR.
    const HMODULE library = GetModuleHandleW(L"krym.dll");
    auto getList = library ? reinterpret_cast<CK_C_GetFunctionList>(
                                 reinterpret_cast<void*>(GetProcAddress(library, "C_GetFunctionList")))
                           : nullptr;
    CK_FUNCTION_LIST_PTR f = nullptr;
    if (getList == nullptr || getList(&f) != CKR_OK)
        return CKR_GENERAL_ERROR;
    // Finalize runs after every successful Initialize, even when opening the session or logging in
    // fails.
    CK_RV rv = f->C_Initialize(nullptr);
    if (rv != CKR_OK)
        return rv;
    CK_SESSION_HANDLE session = 0;
    rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv == CKR_OK) {
        rv = f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kUserPin.data())),
                        static_cast<CK_ULONG>(kUserPin.size()));
        if (rv == CKR_OK)
            rv = work(f, session);
        // The session is closed whatever the login gave. rv keeps the first failing code.
        f->C_CloseSession(session);
    }
    f->C_Finalize(nullptr);
    return rv;
}

// The handles of the session's objects that match the template (at most 8).
CK_RV FindObjects(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_ATTRIBUTE* search, CK_ULONG count,
                  std::vector<CK_OBJECT_HANDLE>* found)
{
    // Only the first 8 matches are returned. Further matching objects go unreported.
    CK_OBJECT_HANDLE handles[8];
    CK_ULONG n = 0;
    CK_RV rv = f->C_FindObjectsInit(session, search, count);
    if (rv != CKR_OK)
        return rv;
    rv = f->C_FindObjects(session, handles, 8, &n);
    f->C_FindObjectsFinal(session);
    // A failed search yields an empty list.
    found->assign(handles, handles + (rv == CKR_OK ? n : 0));
    return rv;
}

} // namespace

CK_RV WindowWindowsTest::DestroyCertificates(CK_SLOT_ID slot, const std::string& alias)
{
    return InUserSession(slot, [&](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session) {
        CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
        CK_ATTRIBUTE search[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                                 {CKA_LABEL, const_cast<char*>(alias.data()), static_cast<CK_ULONG>(alias.size())}};
        std::vector<CK_OBJECT_HANDLE> found;
        CK_RV rv = FindObjects(f, session, search, 2, &found);
        // Stops at the first destroy that fails.
        for (size_t i = 0; rv == CKR_OK && i < found.size(); ++i)
            rv = f->C_DestroyObject(session, found[i]);
        if (rv == CKR_OK && found.empty())
            rv = CKR_OBJECT_HANDLE_INVALID; // nothing to destroy: the test's premise is wrong
        return rv;
    });
}

ModuleObjects WindowWindowsTest::ReadModuleObjects(CK_SLOT_ID slot)
{
    // The test's own calls must meet no fault rule.
    SetModuleVariable("VTOKEN_FAIL", "");
    ModuleObjects objects;
    const CK_RV rv = InUserSession(slot, [&](CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session) {
        // Searches each class in turn and writes its count through the pointer into objects.
        const std::pair<CK_OBJECT_CLASS, CK_ULONG*> kinds[] = {{CKO_PRIVATE_KEY, &objects.privateKeys},
                                                               {CKO_PUBLIC_KEY, &objects.publicKeys},
                                                               {CKO_CERTIFICATE, &objects.certificates}};
        for (const auto& [objectClass, count] : kinds) {
            CK_OBJECT_CLASS searched = objectClass;
            CK_ATTRIBUTE search[] = {{CKA_CLASS, &searched, sizeof searched}};
            std::vector<CK_OBJECT_HANDLE> found;
            if (const CK_RV findRv = FindObjects(f, session, search, 1, &found); findRv != CKR_OK)
                return findRv;
            *count = static_cast<CK_ULONG>(found.size());
        }
        return static_cast<CK_RV>(CKR_OK);
    });
    // Any failure returns the default value: pinAccepted false and zero counts, which PrintTo
    // shows as a refused PIN.
    if (rv != CKR_OK)
        return {};
    objects.pinAccepted = true;
    return objects;
}

void PrintTo(const ModuleObjects& objects, std::ostream* os)
{
    if (!objects.pinAccepted)
        *os << "{user PIN refused}";
    else
        *os << "{private keys " << objects.privateKeys << ", public keys " << objects.publicKeys
            << ", certificates " << objects.certificates << "}";
}

void WindowWindowsTest::UnplugModule(const std::string& serial)
{
    std::ifstream in(m_moduleDir + "\\slots");
    std::string kept;
    // Lines that do not parse are kept as they are. Every line naming the serial is dropped.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int slot = 0;
        std::string plugged;
        if (!(fields >> slot >> plugged) || plugged != serial)
            kept += line + "\n";
    }
    // The input is closed before the same file is truncated and rewritten.
    in.close();
    std::ofstream(m_moduleDir + "\\slots", std::ios::trunc) << kept;
}

void WindowWindowsTest::SetModuleVariable(const std::string& name, const std::string& value)
{
    SetVariable(name, value);
}

void WindowWindowsTest::KeepForReadback(const std::string& alias, const std::string& commonName)
{
    // Binary mode keeps "\n" from becoming "\r\n", so the file holds plain newline-separated
    // lines.
    std::ofstream out(m_moduleDir + "\\readback", std::ios::binary);
    out << "pin=" << kUserPin << "\nalias=" << alias << "\ncn=" << commonName << "\n";
    ASSERT_TRUE(out.good()) << m_moduleDir;
}

} // namespace window_windows_test
