// The bridge from halvor::ILogTarget to the toolkit's log.
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include "logbridge.h"
#include "logtostream.h"
#include "testsupport.h"

using testsupport::RecordingLog;

namespace {

// layerLevel is the number passed to LogBridge::log; logged is the toolkit level expected for it.
struct LevelCase {
    int layerLevel;
    std::optional<wxLogLevel> logged; // nothing: the text is dropped
};

class BridgeLevel : public testing::TestWithParam<LevelCase> {};

// Each case logs twice, once through the string overload and once through the printf-style one,
// and both must map the level the same way, in call order.
TEST_P(BridgeLevel, MapsTheLayersLevelToTheToolkitsLevel)
{
    const LevelCase c = GetParam();
    RecordingLog log;
    veltaris::LogBridge bridge;
    bridge.log(c.layerLevel, std::string("plain text"));
    bridge.log(c.layerLevel, "formatted %d", 7);
    if (!c.logged) {
        EXPECT_TRUE(log.records.empty());
        return;
    }
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].level, *c.logged);
    EXPECT_EQ(log.records[0].text, "plain text");
    EXPECT_EQ(log.records[1].level, *c.logged);
    EXPECT_EQ(log.records[1].text, "formatted 7");
}

// From the table: 40 maps to Warning, 50 to Error, and any other level of 30 or more to Info, e.g.
// 45 or 1000. Every level below 30 is dropped, down to -1.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeLevel,
    testing::Values(LevelCase{30, wxLOG_Info}, LevelCase{40, wxLOG_Warning},
                    LevelCase{50, wxLOG_Error}, LevelCase{31, wxLOG_Info},
                    LevelCase{35, wxLOG_Info}, LevelCase{45, wxLOG_Info},
                    LevelCase{60, wxLOG_Info}, LevelCase{1000, wxLOG_Info},
                    LevelCase{20, std::nullopt}, LevelCase{29, std::nullopt},
                    LevelCase{11, std::nullopt}, LevelCase{9, std::nullopt},
                    LevelCase{0, std::nullopt}, LevelCase{-1, std::nullopt},
                    // Level 10 is a trace record, written only when the
                    // "crypto" trace mask is enabled (see DetailIsATrace...).
                    LevelCase{10, std::nullopt}));

// The mask is removed right after the call so it cannot reach later tests; exactly one record must
// be produced, at trace level.
TEST(BridgeDetail, DetailIsATraceRecordWhenTheCryptoMaskIsEnabled)
{
    RecordingLog log;
    veltaris::LogBridge bridge;
    wxLog::AddTraceMask("crypto");
    bridge.log(10, std::string("C_OpenSession"));
    wxLog::RemoveTraceMask("crypto");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, wxLOG_Trace);
    // The toolkit puts the mask before a trace text.
    EXPECT_EQ(log.records[0].text, "(crypto) C_OpenSession");
}

struct LengthCase {
    size_t length;
    bool written;
};

class BridgeLength : public testing::TestWithParam<LengthCase> {};

// Only the formatted overload is bounded: a text it cannot write is replaced by one error record
// with a fixed message. The table puts the limit between 2047 and 2048 characters, and an empty
// result is reported as that error too.
TEST_P(BridgeLength, FormattedTextsUpTo2047CharactersAreWritten)
{
    const LengthCase c = GetParam();
    RecordingLog log;
    veltaris::LogBridge bridge;
    const std::string text(c.length, 'x');
    bridge.log(30, "%s", text.c_str());
    ASSERT_EQ(log.records.size(), 1u);
    if (c.written) {
        EXPECT_EQ(log.records[0].level, wxLOG_Info);
        EXPECT_EQ(log.records[0].text, text);
    } else {
        EXPECT_EQ(log.records[0].level, wxLOG_Error);
        EXPECT_EQ(log.records[0].text, "log printbuf too small.");
    }
}

INSTANTIATE_TEST_SUITE_P(Boundary, BridgeLength,
                         testing::Values(LengthCase{1, true}, LengthCase{2046, true},
                                         LengthCase{2047, true}, LengthCase{2048, false},
                                         LengthCase{5000, false}, LengthCase{0, false}));

// %lx gives a0, and the percent signs inside the string argument must come out verbatim rather
// than be expanded a second time.
TEST(BridgeFormat, FormatAndArgumentsAreFormattedOnce)
{
    RecordingLog log;
    veltaris::LogBridge bridge;
    bridge.log(40, "C_Login failed %lx for %s", 0xa0UL, "100%s %d");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, wxLOG_Warning);
    EXPECT_EQ(log.records[0].text, "C_Login failed a0 for 100%s %d");
}

// The string overload takes its argument as text, not a format, so every percent sequence is
// written as it stands.
TEST(BridgeFormat, PlainTextIsWrittenAsItStands)
{
    RecordingLog log;
    veltaris::LogBridge bridge;
    bridge.log(50, std::string("%s %d %n"));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].text, "%s %d %n");
}

// A valid UTF-8 text passes through unchanged; a text with a byte that is not valid UTF-8 is read
// as Latin-1, so byte 0xFF comes out as its two-byte UTF-8 form.
TEST(BridgeFormat, Utf8TextKeepsItsCharacters)
{
    RecordingLog log;
    veltaris::LogBridge bridge;
    bridge.log(30, std::string("Gr\xC3\xBC\xC3\x9F" "e"));
    bridge.log(30, std::string("bad \xFF byte"));
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].text, "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(log.records[1].text, "bad \xC3\xBF byte"); // kept as Latin-1
}

// Level 20 is dropped, 35 maps to Info, 40 to Warning, and the 2048-character text becomes the
// overflow error, so three lines reach the file in order, tagged I, W and E. The target is deleted
// before the file is read.
TEST(BridgeFile, LevelsReachTheLogFileWithTheirTags)
{
    testsupport::TempDir dir;
    const std::string path = dir / "bridge.log";
    auto* target = new LogToStream(new wxFileOutputStream(wxString::FromUTF8(path)));
    veltaris::LogBridge bridge;
    bridge.log(20, "dropped %d", 20);
    bridge.log(35, "info %d", 35);
    bridge.log(40, std::string("a failure"));
    bridge.log(50, "%s", std::string(2048, 'y').c_str());
    delete target; // puts the previous target back

    const auto lines = testsupport::ReadLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" (I): info 35"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" (W): a failure"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" (E): log printbuf too small."), std::string::npos) << lines[2];
}

} // namespace
