/*
 * Prepares each test and checks it afterwards. Both reference servers are reset. A trace file is
 * named per process in the temporary directory, and its path is handed to the software key through
 * the C run-time environment. The key is set to answer, a recording log is created, and a session
 * is aimed at the "good" server. TearDown destroys the session, then checks every recorded log
 * line for the bearer token and the cookie id before dropping the log, clearing the key failure
 * and deleting the trace.
 */
#include "session_windows_fixture.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace session_windows_test {
namespace {

// The software key reads its variables through the C run-time library, the
// same msvcrt.dll as this program's.
void SetVariable(const char* name, const std::string& text)
{
    // An ASSERT in a helper returns only from the helper: the failure is recorded but the caller
    // goes on.
    ASSERT_EQ(_putenv_s(name, text.c_str()), 0) << name;
}

} // namespace

void SessionWindowsTest::SetUp()
{
    ResetServer("good");
    ResetServer("other");
    char directory[MAX_PATH];
    // The returned length excludes the terminating NUL and the path ends in a separator; 0 means
    // failure.
    const DWORD length = GetTempPathA(sizeof directory, directory);
    ASSERT_GT(length, 0u);
    m_traceFile = std::string(directory, length) + "veltaris-session-key-trace-" +
                  std::to_string(GetCurrentProcessId()) + ".txt";
    // Removing any leftover trace means KeyRequests sees only this test's lines; a missing file is
    // ignored.
    std::remove(m_traceFile.c_str());
    SetVariable("VELTARIS_SOFT_AUTHENTICATOR_TRACE", m_traceFile);
    SetKeyFailure("");

    m_log = std::make_unique<session_test::RecordingLog>();
    m_session = std::make_unique<VeltarisApiHelper>();
    m_session->SetServerURL(ServerUrl("good"));
}

void SessionWindowsTest::TearDown()
{
    m_session.reset();
    // A set-up that failed early has no log.
    if (m_log)
    {
        for (const session_test::CapturedRecord& record : m_log->all)
        {
            EXPECT_EQ(record.text.find(kToken), std::string::npos) << "bearer token logged: " << record.text;
            EXPECT_EQ(record.text.find(kCookieId), std::string::npos) << "cookie logged: " << record.text;
        }
    }
    m_log.reset();
    SetKeyFailure("");
    std::remove(m_traceFile.c_str());
}

void SessionWindowsTest::LogIn()
{
    ASSERT_NO_THROW(m_session->Login("admin@veltaris.test"));
    ASSERT_TRUE(m_session->HasAuthorization());
    // Clearing after login leaves only the records of the test's own calls.
    m_log->Clear();
}

std::vector<std::string> SessionWindowsTest::KeyRequests() const
{
    std::vector<std::string> lines;
    // A trace file that does not exist yields no lines.
    std::ifstream in(m_traceFile);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void SessionWindowsTest::SetKeyFailure(const std::string& failure)
{
    SetVariable("VELTARIS_SOFT_AUTHENTICATOR_FAIL", failure);
}

} // namespace session_windows_test
