// LogToStream's line format and file writing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/thread.h>
#include <wx/time.h>
#include <wx/wfstream.h>

#include "logline.h"
#include "logtostream.h"
#include "testsupport.h"

using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::TempDir;

namespace {

// 2021-03-09 14:03:22.015 UTC in milliseconds; the tests run with TZ=UTC.
constexpr wxLongLong_t kStamp = 1615298602015LL;

// Maps each toolkit level to the tag that FormatLine puts before the text; an empty tag means
// none.
struct FormatCase {
    wxLogLevel level;
    const char* tag;
};

class LineFormat : public testing::TestWithParam<FormatCase> {};

// FormatLine takes the level, text, a millisecond timestamp, the millisecond column and the thread
// ID. With kStamp the time part is 14:03:22, followed by the given 15 and T:4312.
TEST_P(LineFormat, TimeMillisecondsThreadTagText)
{
    const FormatCase c = GetParam();
    EXPECT_EQ(std::string(LogToStream::FormatLine(c.level, "some text", kStamp, 15, 4312).utf8_str()),
              std::string("14:03:22:15 T:4312 ") + c.tag + "some text");
}

// Error through Trace get one-letter tags. FatalError, Status, Progress and any level from
// wxLOG_User up, e.g. wxLOG_User + 7, are written with no tag.
INSTANTIATE_TEST_SUITE_P(
    EveryLevel, LineFormat,
    testing::Values(FormatCase{wxLOG_Error, "(E): "}, FormatCase{wxLOG_Warning, "(W): "},
                    FormatCase{wxLOG_Message, "(M): "}, FormatCase{wxLOG_Info, "(I): "},
                    FormatCase{wxLOG_Debug, "(D): "}, FormatCase{wxLOG_Trace, "(T): "},
                    FormatCase{wxLOG_FatalError, ""}, FormatCase{wxLOG_Status, ""},
                    FormatCase{wxLOG_Progress, ""}, FormatCase{wxLOG_User, ""},
                    FormatCase{wxLOG_User + 7, ""}));

TEST(LineFormat, ExampleLine)
{
    EXPECT_EQ(LogToStream::FormatLine(wxLOG_Message, "Veltaris Device Enroller V1.6 starting...",
                                      kStamp, 15, 4312),
              "14:03:22:15 T:4312 (M): Veltaris Device Enroller V1.6 starting...");
}

// The column is the number as given, with no padding or fixed width: 0 stays 0 and 4294967295, the
// largest 32-bit unsigned value, is written in full.
TEST(LineFormat, MillisecondColumnIsUnpaddedDecimal)
{
    EXPECT_EQ(LogToStream::FormatLine(wxLOG_Message, "x", kStamp, 0, 1), "14:03:22:0 T:1 (M): x");
    EXPECT_EQ(LogToStream::FormatLine(wxLOG_Message, "x", kStamp, 4294967295UL, 1),
              "14:03:22:4294967295 T:1 (M): x");
}

// A LogToStream on a file in a temporary directory, active for the life of
// the fixture; deleting it puts the previous target back.
class LogFile : public testing::Test {
protected:
    void SetUp() override { Install(); }
    void TearDown() override { Remove(); }

    // m_installedAt is taken just before the target is made, so it is no later than the target's
    // own start, which the millisecond test relies on for its upper bound.
    void Install()
    {
        m_installedAt = wxGetLocalTimeMillis();
        m_target = new LogToStream(new wxFileOutputStream(wxString::FromUTF8(m_path)));
    }
    // Flushes queued records before deleting, so lines from other threads reach the file; the null
    // check lets a test call Remove itself and TearDown call it again.
    void Remove()
    {
        if (!m_target)
            return;
        wxLog::FlushActive();
        delete m_target; // puts the previous target back
        m_target = nullptr;
    }
    std::vector<std::string> Lines() const { return ReadLines(m_path); }

    TempDir m_dir;
    // Declared after m_dir, so m_dir is constructed first and the path can be built from it.
    std::string m_path = m_dir / "run.log";
    LogToStream* m_target = nullptr;
    wxLongLong m_installedAt;
};

TEST_F(LogFile, EachRecordIsOneLineWithItsTag)
{
    // Trace records are written only while their mask is on, hence it is added before logging and
    // removed after.
    wxLog::AddTraceMask("test-mask");
    wxLogError("%s", "an error");
    wxLogWarning("%s", "a warning");
    wxLogMessage("%s", "a message");
    wxLogInfo("%s", "an info");
    wxLogDebug("%s", "a debug record");
    wxLogTrace("test-mask", "%s", "a trace record");
    wxLogStatus("%s", "a status");
    wxLogGeneric(wxLOG_Progress, "%s", "a progress record");
    wxLogGeneric(wxLOG_User, "%s", "a user record");
    wxLog::RemoveTraceMask("test-mask");

    // Expected texts follow the tag table, with the trace text prefixed by its mask; each line
    // must parse and carry the main thread's ID.
    const std::vector<std::string> expected = {
        "(E): an error", "(W): a warning",        "(M): a message",
        "(I): an info",  "(D): a debug record",   "(T): (test-mask) a trace record",
        "a status",      "a progress record",     "a user record"};
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), expected.size());
    const std::string mainThread = std::to_string(static_cast<unsigned long>(wxThread::GetCurrentId()));
    for (size_t i = 0; i < lines.size(); ++i) {
        logline::Line line;
        ASSERT_TRUE(logline::Parse(lines[i], &line)) << lines[i];
        EXPECT_EQ(line.thread, mainThread) << lines[i];
        EXPECT_EQ(line.rest, expected[i]);
    }
}

TEST_F(LogFile, PercentSignsInATextAreWrittenLiterally)
{
    wxLogMessage("%s", "100%s done %d %%");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(M): 100%s done %d %%"), std::string::npos) << lines[0];
}

TEST_F(LogFile, MillisecondColumnIsTheTimeSinceThePreviousLine)
{
    // The 150 ms sleep gives the first column a known lower bound. Each upper bound comes from
    // times taken outside the logging calls, so any span the target measures lies within it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const wxLongLong beforeFirst = wxGetLocalTimeMillis();
    wxLogMessage("%s", "first");
    wxLogMessage("%s", "second");
    const wxLongLong afterSecond = wxGetLocalTimeMillis();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    logline::Line first, second;
    ASSERT_TRUE(logline::Parse(lines[0], &first));
    ASSERT_TRUE(logline::Parse(lines[1], &second));
    // Measured from the creation of the target, then from the first line.
    EXPECT_GE(std::stoll(first.millis), 150);
    EXPECT_LE(std::stoll(first.millis), (afterSecond - m_installedAt).GetValue());
    EXPECT_LE(std::stoll(second.millis), (afterSecond - beforeFirst).GetValue());
}

TEST_F(LogFile, TimeColumnIsTheRecordsLocalTime)
{
    const time_t before = time(nullptr);
    wxLogMessage("%s", "now");
    const time_t after = time(nullptr);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    char expectedBefore[16], expectedAfter[16];
    strftime(expectedBefore, sizeof expectedBefore, "%H:%M:%S", localtime(&before));
    strftime(expectedAfter, sizeof expectedAfter, "%H:%M:%S", localtime(&after));
    // A record can straddle a second boundary, so the first eight characters (HH:MM:SS) may match
    // either the time before or the time after; the 16-byte buffers hold the eight characters and
    // the terminator.
    const std::string time = lines[0].substr(0, 8);
    EXPECT_TRUE(time == expectedBefore || time == expectedAfter) << lines[0];
}

TEST_F(LogFile, RecordOfAnotherThreadKeepsItsThreadId)
{
    std::atomic<unsigned long> workerId{0};
    // The worker publishes its ID through an atomic before logging; checking that the ID differs
    // from the main thread's shows the line carries the logging thread's ID, not the writer's.
    std::thread worker([&] {
        workerId = static_cast<unsigned long>(wxThread::GetCurrentId());
        wxLogMessage("%s", "from a worker");
    });
    worker.join();
    // Only the main thread writes: the record waits until it flushes.
    wxLog::FlushActive();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    logline::Line line;
    ASSERT_TRUE(logline::Parse(lines[0], &line));
    EXPECT_EQ(line.thread, std::to_string(workerId.load()));
    EXPECT_NE(workerId.load(), static_cast<unsigned long>(wxThread::GetCurrentId()));
    EXPECT_EQ(line.rest, "(M): from a worker");
}

// Lines end as the system's text files do: LF on Linux, CR LF on Windows.
TEST_F(LogFile, LinesReachTheFileAtOnceAsUtf8WithoutBomAndSystemLineEnds)
{
    wxLogMessage("%s", wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"));
    wxLogMessage("%s", "second");
    // Still installed: nothing is buffered in the program.
    const std::string content = ReadFile(m_path);
    ASSERT_GE(content.size(), 3u);
    // The first three bytes must not be the UTF-8 byte order mark.
    EXPECT_NE(content.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(content.find("(M): Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" + testsupport::kLineEnd), std::string::npos);
    EXPECT_NE(content.find("(M): second" + testsupport::kLineEnd), std::string::npos);
    // No other line end anywhere: every LF belongs to a line end.
    size_t ends = 0;
    // Searching again from at + 1 moves past each match; the separate LF and CR counts also rule
    // out a bare CR or LF, with two CRs expected only where kLineEnd is two characters long.
    for (size_t at = content.find(testsupport::kLineEnd); at != std::string::npos;
         at = content.find(testsupport::kLineEnd, at + 1))
        ++ends;
    EXPECT_EQ(ends, 2u);
    EXPECT_EQ(static_cast<size_t>(std::count(content.begin(), content.end(), '\n')), 2u);
    EXPECT_EQ(static_cast<size_t>(std::count(content.begin(), content.end(), '\r')), testsupport::kLineEnd.size() == 2 ? 2u : 0u);
}

TEST_F(LogFile, NothingReachesThePreviousTarget)
{
    // The fixture's target is removed first so the RecordingLog becomes the active target before
    // the next one is installed, and so is the one restored and checked at the end.
    Remove();
    testsupport::RecordingLog previous;
    Install();
    wxLogError("%s", "only in the file");
    Remove();
    EXPECT_TRUE(previous.records.empty());
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(LogFile, DestructionClosesTheFileWithEveryLine)
{
    wxLogMessage("%s", "one");
    wxLogWarning("%s", "two");
    // The lines are read only after the target is deleted, so both must be in the file once it is
    // gone.
    Remove();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("(W): two"), std::string::npos);
}

TEST(LogFileNotCreatable, RecordsAreLostQuietly)
{
    TempDir dir;
    wxFileOutputStream* stream;
    {
        // wxLogNull silences logging only while the stream is created. The target is then given a
        // stream that failed to open, and logging through it must not create the file.
        wxLogNull quiet; // the stream's own complaint about the missing directory
        stream = new wxFileOutputStream(wxString::FromUTF8(dir / "missing/run.log"));
    }
    auto* target = new LogToStream(stream);
    wxLogMessage("%s", "nowhere to go");
    wxLogError("%s", "nowhere either");
    delete target;
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(dir / "missing/run.log")));
}

} // namespace
