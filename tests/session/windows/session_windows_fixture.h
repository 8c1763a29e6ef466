#pragma once
// A session pointed at the trusted reference server, with the toolkit's log
// recorded and the software key's trace in a fresh file. Every test ends with
// the check that neither the bearer token nor the cookie reached a log record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VeltarisApiHelper.h"
#include "recording_log.h"
#include "test_servers.h"

namespace session_windows_test {

// The administrator whose credential the software key holds.
inline const char* const kAdmin = "admin@veltaris.test";

class SessionWindowsTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Logs the plain administrator in and forgets the records it made.
    void LogIn();
    // One line per request that the software key received in this test.
    std::vector<std::string> KeyRequests() const;
    // Makes the software key fail ("cancel", "timeout", ...); empty: answer.
    static void SetKeyFailure(const std::string& failure);

    // The text of the msg_exception that `call` throws, or "no exception".
    template <typename Call>
    static std::string MessageOf(Call call)
    {
        try
        {
            call();
        }
        catch (const msg_exception& e)
        {
            return e.what();
        }
        return "no exception";
    }

    std::string m_traceFile;
    std::unique_ptr<session_test::RecordingLog> m_log;
    std::unique_ptr<VeltarisApiHelper> m_session;
};

} // namespace session_windows_test
