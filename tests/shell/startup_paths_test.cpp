// Start-up: data directory and the creation of the log file.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/wfstream.h>

#include "appinfo.h"
#include "logfile.h"
#include "privatedir.h"
#include "testsupport.h"

using testsupport::RecordingLog;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

struct LogNameCase {
    const char* what;
    std::vector<std::string> existing;
    std::string chosen;
};

class LogFileName : public testing::TestWithParam<LogNameCase> {};

// Every expected name in the table carries 2021-03-09 because CreateLogFile is given this fixed
// moment, not the clock.
const wxDateTime kNow(9, wxDateTime::Mar, 2021, 23, 59, 58);

// A umask that takes nothing away, for the life of the object: what the
// program makes must be private by its own choice, not by the umask's.
class PermissiveUmask {
public:
    // umask(0) returns the mask that was in force, which is kept for the destructor to restore.
    // While the object lives, a file opened with mode 0666 reads back as 0666, not as 0600 under a
    // umask of 077, so a loose mode cannot pass unseen.
    PermissiveUmask() : m_previous(umask(0)) {}
    ~PermissiveUmask() { umask(m_previous); }

private:
    mode_t m_previous;
};

// The permission bits of a path (without following a link), or -1.
int Permissions(const std::string& path)
{
    // lstat reports a symbolic link itself rather than its target. The mask 07777 keeps the
    // permission bits and the set-ID and sticky bits but drops the file-type bits, so a directory
    // set to 02775 yields 02775.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Creates this run's log file in `dir` and writes `line` into it; the file's
// path, or "" when none was created.
std::string CreateAndWrite(const std::string& dir, const std::string& line)
{
    // path is filled in only when a file was created; NoFileInAMissingDirectory relies on it
    // staying as it was on failure.
    wxString path;
    std::unique_ptr<wxFileOutputStream> stream(
        veltaris::CreateLogFile(wxString::FromUTF8(dir), kNow, &path));
    // A null or failed stream becomes "", which the simultaneous-runs test rejects with
    // ASSERT_FALSE.
    if (!stream || !stream->IsOk())
        return "";
    stream->WriteAll(line.data(), line.size());
    // Converted to UTF-8 so that it compares directly with the std::string paths that TempDir's
    // operator/ builds.
    return std::string(path.utf8_str());
}

TEST_P(LogFileName, FirstFreeNameOfTheDay)
{
    const LogNameCase& c = GetParam();
    TempDir dir;
    for (const auto& name : c.existing)
        testsupport::WriteFile(dir / name, "earlier run\n");
    // The returned path must be exactly dir/chosen, so the test pins down which number is taken,
    // not just that some file was made.
    EXPECT_EQ(CreateAndWrite(dir.Path(), "this run\n"), dir / c.chosen) << c.what;
    EXPECT_EQ(testsupport::ReadFile(dir / c.chosen), "this run\n");
    // Earlier files are left as they were.
    for (const auto& name : c.existing)
        EXPECT_EQ(testsupport::ReadFile(dir / name), "earlier run\n");
}

// Together the rows show how the name is chosen. The plain name is tried first, even when -1
// exists. After it, the lowest free number is taken, so -1 fills the gap before -2. The twelfth
// run, with the plain name and -1 to -10 taken, gets -11. Files of other dates do not count.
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

// A name that looks free but is taken when the file is opened, as when
// another run creates it in between: a link to a file that does not exist
// (yet), which a look through the link reports as free. The file is never
// opened through the name: the next number is taken.
TEST(LogFileCreation, NameTakenAtOpeningMovesToTheNextNumber)
{
    TempDir dir;
    const std::string plainName = dir / "veltaris-enroller-2021-03-09.log";
    // The link points at a file that does not exist, so a check through the link reports the name
    // as free.
    ASSERT_EQ(symlink((dir / "other-run.log").c_str(), plainName.c_str()), 0);
    EXPECT_EQ(CreateAndWrite(dir.Path(), "this run\n"), dir / "veltaris-enroller-2021-03-09-1.log");
    // other-run.log still does not exist, so creating the log did not follow the link and make its
    // target.
    EXPECT_FALSE(wxFileName::Exists(wxString::FromUTF8(dir / "other-run.log")));
}

// Each run and file gets its own text, for example run 2 file 7 writes "run 2 file 7\n". A file
// shared or truncated by another creation then reads back wrong.
std::string RunLine(int run, int file)
{
    return "run " + std::to_string(run) + " file " + std::to_string(file) + "\n";
}

// Runs started at the same moment each get a file of their own: none is
// emptied or shared by another.
TEST(LogFileCreation, SimultaneousRunsNeverShareAFile)
{
    TempDir dir;
    // 4 runs of 40 creations each must end in 160 distinct paths.
    constexpr int kRuns = 4, kFilesPerRun = 40;
    std::vector<std::vector<std::string>> paths(kRuns);
    // Each thread counts itself in, then yields until all four have arrived, so their creations
    // start together and race for the same names.
    std::atomic<int> ready{0};
    std::vector<std::thread> runs;
    for (int run = 0; run < kRuns; ++run)
        runs.emplace_back([&, run] {
            ++ready;
            while (ready < kRuns)
                std::this_thread::yield();
            for (int i = 0; i < kFilesPerRun; ++i)
                paths[run].push_back(CreateAndWrite(dir.Path(), RunLine(run, i)));
        });
    for (auto& run : runs)
        run.join();

    std::set<std::string> distinct;
    for (int run = 0; run < kRuns; ++run)
        for (int i = 0; i < kFilesPerRun; ++i) {
            const std::string& path = paths[run][i];
            ASSERT_FALSE(path.empty());
            distinct.insert(path);
            EXPECT_EQ(testsupport::ReadFile(path), RunLine(run, i)) << path;
        }
    // The set reaches 160 only if no two calls returned the same path.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kRuns * kFilesPerRun));
}

TEST(LogFileCreation, TheFileIsReadAndWrittenByTheUserOnly)
{
    PermissiveUmask permissive;
    TempDir dir;
    // The existing plain file forces the new log onto the -1 name, so the mode of a numbered file
    // is what gets checked.
    testsupport::WriteFile(dir / "veltaris-enroller-2021-03-09.log", "earlier run\n");
    const std::string path = CreateAndWrite(dir.Path(), "this run\n");
    ASSERT_EQ(path, dir / "veltaris-enroller-2021-03-09-1.log");
    EXPECT_EQ(Permissions(path), 0600);
}

TEST(LogFileCreation, NoFileInAMissingDirectory)
{
    TempDir dir;
    // The sentinel shows that a failed call leaves *path untouched.
    wxString path = "unchanged";
    EXPECT_EQ(veltaris::CreateLogFile(wxString::FromUTF8(dir / "missing"), kNow, &path), nullptr);
    EXPECT_EQ(path, "unchanged");
    // CreateLogFile does not create a missing directory.
    EXPECT_FALSE(wxDirExists(wxString::FromUTF8(dir / "missing")));
}

TEST(DataDirectory, PresentIsKept)
{
    TempDir dir;
    testsupport::WriteFile(dir / "keep.txt", "x");
    RecordingLog log;
    EXPECT_TRUE(veltaris::EnsureDataDirectory(wxString::FromUTF8(dir.Path())));
    EXPECT_EQ(testsupport::ReadFile(dir / "keep.txt"), "x");
    // RecordingLog saw no record, so keeping an existing directory logs nothing.
    EXPECT_TRUE(log.records.empty());
}

TEST(DataDirectory, AbsentWithItsParentPresentIsCreated)
{
    TempDir dir;
    RecordingLog log;
    const std::string path = dir / "Veltaris Device Enroller";
    EXPECT_TRUE(veltaris::EnsureDataDirectory(wxString::FromUTF8(path)));
    EXPECT_TRUE(wxDirExists(wxString::FromUTF8(path)));
    EXPECT_TRUE(log.records.empty());
}

TEST(DataDirectory, CreatedPrivateToTheUser)
{
    PermissiveUmask permissive;
    TempDir dir;
    const std::string path = dir / "Veltaris Device Enroller";
    ASSERT_TRUE(veltaris::EnsureDataDirectory(wxString::FromUTF8(path)));
    EXPECT_EQ(Permissions(path), 0700);
    // Nothing is left to tighten in a directory made here.
    EXPECT_EQ(veltaris::MakeDirectoryPrivate(wxString::FromUTF8(path)), "");
    EXPECT_EQ(Permissions(path), 0700);
}

// An existing directory that the user owns loses what group and others may
// do; the owner's own permissions (and the special bits) stay.
struct OpenDirectoryCase {
    const char* what;
    // Modes as given to chmod and read back by Permissions; the table writes them in octal.
    int before;
    int after;
};

class OwnDataDirectory : public testing::TestWithParam<OpenDirectoryCase> {};

TEST_P(OwnDataDirectory, IsMadePrivate)
{
    const OpenDirectoryCase& c = GetParam();
    PermissiveUmask permissive;
    TempDir dir;
    const std::string path = dir / "Veltaris Device Enroller";
    // The log file is written while the mode is still 0700; afterwards a "before" such as 0555
    // would forbid creating it.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    testsupport::WriteFile(path + "/veltaris-enroller-2021-03-08.log", "earlier run\n");
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.before)), 0);

    RecordingLog log;
    const wxString note = veltaris::MakeDirectoryPrivate(wxString::FromUTF8(path));
    EXPECT_EQ(Permissions(path), c.after) << c.what;
    // The note is empty only when nothing changed. Otherwise both modes appear through %03o: 0755
    // shows as "755", and 02775 as "2775".
    if (c.before == c.after)
        EXPECT_EQ(note, "") << c.what;
    else
        EXPECT_EQ(note, wxString::Format("The data directory %s was open to others (permissions "
                                         "%03o); its permissions are %03o now.",
                                         wxString::FromUTF8(path), c.before, c.after))
            << c.what;
    EXPECT_EQ(testsupport::ReadFile(path + "/veltaris-enroller-2021-03-08.log"), "earlier run\n");
    // The note is for the caller to log, once the log is open.
    EXPECT_TRUE(log.records.empty());
    // A directory left at 0500 has no write permission, so TempDir's remove_all could not delete
    // the log file inside it.
    chmod(path.c_str(), 0700); // for the clean-up
}

// In every row "after" is "before" with the group and other bits (077) cleared. 0555 becoming 0500
// shows that owner bits are not added, and 02775 becoming 02700 shows that the set-group-ID bit
// stays.
INSTANTIATE_TEST_SUITE_P(
    Table, OwnDataDirectory,
    testing::Values(OpenDirectoryCase{"private already", 0700, 0700},
                    OpenDirectoryCase{"readable by all", 0755, 0700},
                    OpenDirectoryCase{"writable by all", 0777, 0700},
                    OpenDirectoryCase{"group only", 0770, 0700},
                    OpenDirectoryCase{"others only", 0701, 0700},
                    OpenDirectoryCase{"owner without write", 0555, 0500},
                    OpenDirectoryCase{"set-group-ID kept", 02775, 02700}));

// A directory of another user is not ours to change: the note says so.
TEST(DataDirectory, AnotherUsersOpenDirectoryIsLeftAlone)
{
    // Only root may hand a directory to another owner with chown.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a directory to another user needs root";
    PermissiveUmask permissive;
    TempDir dir;
    const std::string path = dir / "Veltaris Device Enroller";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    // The effective user is root here, so this gives the directory to a user and group other than
    // the running one.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(veltaris::MakeDirectoryPrivate(wxString::FromUTF8(path)),
              wxString::Format("The data directory %s belongs to another user and is open to "
                               "others (permissions 755); it is left as it is.",
                               wxString::FromUTF8(path)));
    // The mode is unchanged: only a note is produced.
    EXPECT_EQ(Permissions(path), 0755);
}

TEST(DataDirectory, MissingDirectoryCannotBeChecked)
{
    TempDir dir;
    const wxString path = wxString::FromUTF8(dir / "missing");
    // The note ends with the system's text for the failed check, here the one for a missing path.
    EXPECT_EQ(veltaris::MakeDirectoryPrivate(path),
              "The permissions of the data directory " + path +
                  " cannot be checked: No such file or directory");
}

TEST(DataDirectory, AbsentWithItsParentAbsentFailsWithAnError)
{
    TempDir dir;
    RecordingLog log;
    const std::string path = dir / "share/Veltaris Device Enroller";
    // The parent is absent, so creation fails and the parent is not made either.
    EXPECT_FALSE(veltaris::EnsureDataDirectory(wxString::FromUTF8(path)));
    EXPECT_FALSE(wxDirExists(wxString::FromUTF8(dir / "share")));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, wxLOG_Error);
    // Exactly one record is expected, at error level, with this fixed text.
    EXPECT_EQ(log.records[0].text, "Failed to create data directory!");
}

TEST(DataDirectory, FollowsXdgDataHome)
{
    // An absolute XDG_DATA_HOME is used as it is, spaces included, with the program's directory
    // name appended.
    ScopedEnv data("XDG_DATA_HOME", "/srv/data home");
    EXPECT_EQ(veltaris::UserDataDir(), "/srv/data home/Veltaris Device Enroller");
}

TEST(DataDirectory, DefaultsToLocalShareInTheHomeDirectory)
{
    ScopedEnv home("HOME", "/home/alice");
    // The loop covers unset (ScopedEnv unsets for nullptr), empty and relative values. Each falls
    // back to $HOME/.local/share, and each ScopedEnv restores the variable at the end of its
    // iteration.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedEnv data("XDG_DATA_HOME", value);
        EXPECT_EQ(veltaris::UserDataDir(), "/home/alice/.local/share/Veltaris Device Enroller")
            << (value ? value : "(unset)");
    }
}

TEST(ResourceDirectory, IsTheDirectoryOfTheExecutable)
{
    // readlink does not add a terminating zero. The zeroed buffer and the size less one keep the
    // result terminated.
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // ResourceDir must be the directory part of the running executable's resolved path.
    EXPECT_EQ(std::string(veltaris::ResourceDir().utf8_str()),
              std::string(wxFileName(wxString::FromUTF8(exe)).GetPath().utf8_str()));
}

} // namespace
