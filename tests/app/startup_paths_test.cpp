// Start-up: data directory and the choice of the log file.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "appinfo.h"
#include "testsupport.h"

using testsupport::RecordingLog;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// One row of the log-name table: a label printed on failure, the file names already in the
// directory before the call, and the bare name that ChooseLogFilePath must pick for them.
struct LogNameCase {
    const char* what;
    std::vector<std::string> existing;
    std::string chosen;
};

// Parameterised over LogNameCase rows; each row runs FirstFreeNameOfTheDay once, in a temporary
// directory of its own.
class LogFileName : public testing::TestWithParam<LogNameCase> {};

TEST_P(LogFileName, FirstFreeNameOfTheDay)
{
    const LogNameCase& c = GetParam();
    TempDir dir;
    // Every existing file gets the same known content, so the loop at the end can tell that
    // choosing a name rewrote none of them.
    for (const auto& name : c.existing)
        testsupport::WriteFile(dir / name, "earlier run\n");
    // A fixed moment two seconds before midnight on 9 March 2021; every expected name carries this
    // date, so the result never depends on the machine's clock.
    const wxDateTime now(9, wxDateTime::Mar, 2021, 23, 59, 58);
    // The result is compared as UTF-8 text with the directory joined to the expected name, so the
    // function must return a full path, not a bare file name.
    EXPECT_EQ(std::string(veltaris::ChooseLogFilePath(wxString::FromUTF8(dir.Path()), now).utf8_str()),
              dir / c.chosen)
        << c.what;
    // Earlier files are left as they were.
    for (const auto& name : c.existing)
        EXPECT_EQ(testsupport::ReadFile(dir / name), "earlier run\n");
}

// The rows trace the rule: the plain dated name when free, else the lowest free counter from 1
// upward. Plain and -2 present yields -1; -1 alone yields the plain name; files of 2021-03-08 do
// not count; plain plus -1 to -10 yields -11, so the counter is a number, not a single digit.
INSTANTIATE_TEST_SUITE_P(
    Table, LogFileName,
    testing::Values(
        LogNameCase{"first run of the day", {}, "veltaris-enroller-2021-03-09.log"},
        LogNameCase{"second run", {"veltaris-enroller-2021-03-09.log"},
                    "veltaris-enroller-2021-03-09-1.log"},
        LogNameCase{"third run",
                    {"veltaris-enroller-2021-03-09.log", "veltaris-enroller-2021-03-09-1.log"},
                    "veltaris-enroller-2021-03-09-2.log"},
        LogNameCase{"gap in the numbering",
                    {"veltaris-enroller-2021-03-09.log", "veltaris-enroller-2021-03-09-2.log"},
                    "veltaris-enroller-2021-03-09-1.log"},
        LogNameCase{"files of other days only",
                    {"veltaris-enroller-2021-03-08.log", "veltaris-enroller-2021-03-08-1.log"},
                    "veltaris-enroller-2021-03-09.log"},
        LogNameCase{"counted file without the plain one",
                    {"veltaris-enroller-2021-03-09-1.log"}, "veltaris-enroller-2021-03-09.log"},
        LogNameCase{"twelfth run",
                    {"veltaris-enroller-2021-03-09.log", "veltaris-enroller-2021-03-09-1.log",
                     "veltaris-enroller-2021-03-09-2.log", "veltaris-enroller-2021-03-09-3.log",
                     "veltaris-enroller-2021-03-09-4.log", "veltaris-enroller-2021-03-09-5.log",
                     "veltaris-enroller-2021-03-09-6.log", "veltaris-enroller-2021-03-09-7.log",
                     "veltaris-enroller-2021-03-09-8.log", "veltaris-enroller-2021-03-09-9.log",
                     "veltaris-enroller-2021-03-09-10.log"},
                    "veltaris-enroller-2021-03-09-11.log"}));

// An existing directory is success: its content stays as it was and no log record is made.
TEST(DataDirectory, PresentIsKept)
{
    TempDir dir;
    testsupport::WriteFile(dir / "keep.txt", "x");
    RecordingLog log;
    EXPECT_TRUE(veltaris::EnsureDataDirectory(wxString::FromUTF8(dir.Path())));
    EXPECT_EQ(testsupport::ReadFile(dir / "keep.txt"), "x");
    EXPECT_TRUE(log.records.empty());
}

// Only the last component of the path is missing, so it is made, with no log record.
TEST(DataDirectory, AbsentWithItsParentPresentIsCreated)
{
    TempDir dir;
    RecordingLog log;
    const std::string path = dir / "Veltaris Device Enroller";
    EXPECT_TRUE(veltaris::EnsureDataDirectory(wxString::FromUTF8(path)));
    EXPECT_TRUE(wxDirExists(wxString::FromUTF8(path)));
    EXPECT_TRUE(log.records.empty());
}

// A missing parent makes the call fail rather than create intermediate directories: "share" must
// not exist afterwards, and exactly one error record with this text is logged.
TEST(DataDirectory, AbsentWithItsParentAbsentFailsWithAnError)
{
    TempDir dir;
    RecordingLog log;
    const std::string path = dir / "share/Veltaris Device Enroller";
    EXPECT_FALSE(veltaris::EnsureDataDirectory(wxString::FromUTF8(path)));
    EXPECT_FALSE(wxDirExists(wxString::FromUTF8(dir / "share")));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, wxLOG_Error);
    EXPECT_EQ(log.records[0].text, "Failed to create data directory!");
}

TEST(DataDirectory, FollowsXdgDataHome)
{
    ScopedEnv data("XDG_DATA_HOME", "/srv/data home");
    EXPECT_EQ(veltaris::UserDataDir(), "/srv/data home/Veltaris Device Enroller");
}

TEST(DataDirectory, DefaultsToLocalShareInTheHomeDirectory)
{
    ScopedEnv home("HOME", "/home/alice");
    // A null value stands for the unset variable; it, an empty value and a relative path all fall
    // back to $HOME/.local/share, and the failure message names the value tried.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedEnv data("XDG_DATA_HOME", value);
        EXPECT_EQ(veltaris::UserDataDir(), "/home/alice/.local/share/Veltaris Device Enroller")
            << (value ? value : "(unset)");
    }
}

TEST(ResourceDirectory, IsTheDirectoryOfTheExecutable)
{
    // The zeroed buffer and the limit of one below its size keep a terminating zero, since
    // readlink writes none.
    char exe[4096] = {};
    // ASSERT ends the test when readlink fails (-1) or gives nothing, so the comparison never runs
    // on an empty path.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // The expected directory is the executable's path without its last component, as
    // wxFileName::GetPath gives it.
    EXPECT_EQ(std::string(veltaris::ResourceDir().utf8_str()),
              std::string(wxFileName(wxString::FromUTF8(exe)).GetPath().utf8_str()));
}

} // namespace
