// The built program's start-up, run as a person runs it: as its own
// process on the display, with its XDG directories redirected to a temporary
// directory. Windows are seen and closed through the X server.
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "logline.h"
#include "program_run.h"
#include "temp_dir.h"
#include "x11windows.h"

namespace {

const char* const kMainTitle = "Veltaris Device Enrollment";
const std::string kDataDirName = "Veltaris Device Enroller";

std::string ReadFirstLine(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return {};
    char line[4096] = {};
    if (!fgets(line, sizeof line, file))
        line[0] = 0;
    fclose(file);
    std::string text = line;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::vector<std::string> Files(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

class Program : public testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ASSERT_NE(getenv("VELTARIS_ENROLLER"), nullptr);
        ASSERT_TRUE(x11windows::WaitForDisplay(30)) << "no X server at " << getenv("DISPLAY");
        m_root = veltaris_test::MakeTempDir("veltaris-startup");
        mkdir((m_root + "/home").c_str(), 0700);
        mkdir((m_root + "/config").c_str(), 0700);
    }

    void TearDown() override
    {
        m_program.Kill();
        if (!m_root.empty())
            std::system(("rm -rf '" + m_root + "'").c_str());
    }

    // Starts the program with XDG_DATA_HOME = `dataHome`.
    void Start(const std::string& dataHome)
    {
        std::vector<std::string> env = program_run::EnvironmentWhere([](const std::string& entry) {
            return entry.rfind("XDG_DATA_HOME=", 0) && entry.rfind("XDG_CONFIG_HOME=", 0) &&
                   entry.rfind("HOME=", 0) && entry.rfind("KRYM_LIBRARY=", 0);
        });
        env.insert(env.end(), m_extraEnv.begin(), m_extraEnv.end());
        env.push_back("HOME=" + m_root + "/home");
        env.push_back("XDG_DATA_HOME=" + dataHome);
        env.push_back("XDG_CONFIG_HOME=" + m_root + "/config");
        const std::string output = m_root + "/output.txt";
        ASSERT_TRUE(m_program.Start(getenv("VELTARIS_ENROLLER"), {}, env, output, output));
    }

    // The program's window with this title, once it is on the screen.
    unsigned long WaitForWindow(const std::string& title, int seconds = 60)
    {
        return m_program.WaitForWindow(title, seconds);
    }

    bool WindowVisible(const std::string& title)
    {
        for (const auto& w : x11windows::Visible())
            if (w.title == title)
                return true;
        return false;
    }

    // Waits for the end of the program; its exit status, or -1.
    int WaitForExit(int seconds = 60) { return m_program.WaitForExit(seconds); }

    std::string Output() const { return program_run::ReadFile(m_root + "/output.txt"); }

    // Closes the main window as its close box does; the program then ends.
    void CloseMainWindow(unsigned long window)
    {
        EXPECT_EQ(m_program.CloseWindow(window), 0) << Output();
    }

    std::string m_root;
    std::vector<std::string> m_extraEnv;
    program_run::ProgramRun m_program;
};

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string line;
    if (FILE* f = fopen(path.c_str(), "r")) {
        for (int c; (c = fgetc(f)) != EOF;) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        fclose(f);
    }
    return lines;
}

// The texts of the log's "Loading module at" records, in order.
std::vector<std::string> LoadedModulePaths(const std::vector<std::string>& log)
{
    const std::string prefix = "(I): Loading module at ";
    std::vector<std::string> paths;
    for (const auto& text : log) {
        logline::Line line;
        if (logline::Parse(text, &line) && line.rest.rfind(prefix, 0) == 0)
            paths.push_back(line.rest.substr(prefix.size()));
    }
    return paths;
}

std::string DirectoryOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

bool IsStartLine(const std::string& text)
{
    logline::Line line;
    return logline::Parse(text, &line) &&
           line.rest == "(M): Veltaris Device Enroller V1.6 starting...";
}

// veltaris-enroller-YYYY-MM-DD.log
bool IsPlainDatedName(const std::string& name)
{
    const std::string prefix = "veltaris-enroller-";
    if (name.size() != prefix.size() + 10 + 4 || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - 4, 4, ".log") != 0)
        return false;
    const std::string date = name.substr(prefix.size(), 10);
    return logline::Digits(date, 0, 4) && date[4] == '-' && logline::Digits(date, 5, 2) &&
           date[7] == '-' && logline::Digits(date, 8, 2);
}

TEST_F(Program, DataDirectoryAbsentIsCreatedAndTheRunLogsToANewFile)
{
    const std::string dataHome = m_root + "/data";
    mkdir(dataHome.c_str(), 0700);
    Start(dataHome);
    const unsigned long window = WaitForWindow(kMainTitle);
    ASSERT_NE(window, 0u) << Output();

    const std::string dataDir = dataHome + "/" + kDataDirName;
    const auto files = Files(dataDir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(IsPlainDatedName(files[0])) << files[0];
    const std::string firstLine = ReadFirstLine(dataDir + "/" + files[0]);
    EXPECT_TRUE(IsStartLine(firstLine)) << firstLine;
    CloseMainWindow(window);
}

TEST_F(Program, DataDirectoryPresentIsUsedAndEarlierLogsAreKept)
{
    const std::string dataHome = m_root + "/data";
    const std::string dataDir = dataHome + "/" + kDataDirName;
    mkdir(dataHome.c_str(), 0700);
    mkdir(dataDir.c_str(), 0700);
    // A log of this day (both dates of a run across midnight) exists already.
    char today[16], yesterday[16];
    const time_t now = time(nullptr), before = now - 60;
    strftime(today, sizeof today, "%Y-%m-%d", localtime(&now));
    strftime(yesterday, sizeof yesterday, "%Y-%m-%d", localtime(&before));
    for (const char* day : {today, yesterday}) {
        FILE* f = fopen((dataDir + "/veltaris-enroller-" + day + ".log").c_str(), "w");
        fputs("earlier run\n", f);
        fclose(f);
    }

    Start(dataHome);
    const unsigned long window = WaitForWindow(kMainTitle);
    ASSERT_NE(window, 0u) << Output();
    const std::string newLog = dataDir + "/veltaris-enroller-" + today + "-1.log";
    EXPECT_TRUE(IsStartLine(ReadFirstLine(newLog))) << ReadFirstLine(newLog);
    EXPECT_EQ(ReadFirstLine(dataDir + "/veltaris-enroller-" + today + ".log"), "earlier run");
    CloseMainWindow(window);
}

int Permissions(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Under a umask that takes nothing away, the program's data directory and
// log file are private to the user all the same: a new directory is made
// so, an existing one of the user's is tightened, with a warning in the log.
TEST_F(Program, DataDirectoryAndLogFileArePrivateToTheUser)
{
    struct PermissiveUmask {
        mode_t previous = umask(0);
        ~PermissiveUmask() { umask(previous); }
    } permissive;
    struct Case {
        int existing; // permissions of the data directory before the start; 0: absent
        std::string warning;
    } cases[] = {{0, ""}, {0777, "was open to others (permissions 777); its permissions are 700 now."}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        const std::string dataHome = m_root + "/private" + std::to_string(++run);
        const std::string dataDir = dataHome + "/" + kDataDirName;
        mkdir(dataHome.c_str(), 0700);
        if (c.existing)
            mkdir(dataDir.c_str(), static_cast<mode_t>(c.existing));
        Start(dataHome);
        const unsigned long window = WaitForWindow(kMainTitle);
        ASSERT_NE(window, 0u) << Output();
        CloseMainWindow(window);

        EXPECT_EQ(Permissions(dataDir), 0700);
        const auto files = Files(dataDir);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(Permissions(dataDir + "/" + files[0]), 0600);
        const auto log = ReadLines(dataDir + "/" + files[0]);
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(IsStartLine(log[0])) << log[0];
        bool warned = false;
        for (const auto& text : log) {
            logline::Line line;
            if (logline::Parse(text, &line) && line.rest.rfind("(W): The data directory ", 0) == 0)
                warned = line.rest == "(W): The data directory " + dataDir + " " + c.warning;
        }
        EXPECT_EQ(warned, !c.warning.empty());
    }
}

TEST_F(Program, DataDirectoryParentAbsentFailsBeforeAnyLogOrWindow)
{
    const std::string dataHome = m_root + "/missing/share";
    Start(dataHome);
    // The toolkit's log shows the error record in its error box.
    const unsigned long box = WaitForWindow("Veltaris Device Enroller Error");
    ASSERT_NE(box, 0u) << Output();
    EXPECT_FALSE(WindowVisible(kMainTitle));
    EXPECT_FALSE(Exists(m_root + "/missing"));
    ASSERT_TRUE(x11windows::Close(box));
    const int status = WaitForExit();
    EXPECT_NE(status, 0) << Output();
    EXPECT_NE(status, -1) << "the program did not end after its error box";
    EXPECT_FALSE(Exists(m_root + "/missing"));
}

// The main window loads the module library while it is built, and the
// loader's records reach the run's log through the application object. A
// library named by KRYM_LIBRARY that does not load is followed by one attempt
// in the program's own directory, never in the working directory; a relative
// KRYM_LIBRARY is refused with an error line, and nothing is loaded.
TEST_F(Program, TheModuleLibraryIsLoadedWhileTheMainWindowIsBuilt)
{
    const std::string program = getenv("VELTARIS_ENROLLER");
    const std::string virtualToken = getenv("VELTARIS_VIRTUAL_TOKEN");
    const std::string missing = m_root + "/no-such-module.so";
    struct Case {
        std::string krymLibrary;
        std::vector<std::string> attempts;
        std::string error;
    } cases[] = {
        {virtualToken, {virtualToken}, ""},
        {missing, {missing, DirectoryOf(program) + "/krym.so"}, ""},
        {"krym.so",
         {},
         "(E): KRYM_LIBRARY must name the module library by an absolute path, not \"krym.so\"; no "
         "module library is loaded."},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.krymLibrary);
        const std::string dataHome = m_root + "/data" + std::to_string(++run);
        mkdir(dataHome.c_str(), 0700);
        const std::string tokenDir = m_root + "/vtoken" + std::to_string(run);
        mkdir(tokenDir.c_str(), 0700);
        m_extraEnv = {"KRYM_LIBRARY=" + c.krymLibrary, "VTOKEN_DIR=" + tokenDir};
        Start(dataHome);
        const unsigned long window = WaitForWindow(kMainTitle);
        ASSERT_NE(window, 0u) << Output();
        CloseMainWindow(window);

        const std::string dataDir = dataHome + "/" + kDataDirName;
        const auto files = Files(dataDir);
        ASSERT_EQ(files.size(), 1u);
        const auto log = ReadLines(dataDir + "/" + files[0]);
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(IsStartLine(log[0])) << log[0];
        EXPECT_EQ(LoadedModulePaths(log), c.attempts);
        if (!c.error.empty()) {
            bool logged = false;
            for (const auto& text : log) {
                logline::Line line;
                logged = logged || (logline::Parse(text, &line) && line.rest == c.error);
            }
            EXPECT_TRUE(logged) << c.error;
        }
    }
}

} // namespace
