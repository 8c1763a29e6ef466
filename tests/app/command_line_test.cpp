// The built program's command line, run as a shell user runs it: --help,
// --version and a wrong command line are answered on standard output or
// standard error without a display and without starting the program; on a
// display the toolkit's --verbose switch still starts it.
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "temp_dir.h"
#include "x11windows.h"

namespace {

const char* const kMainTitle = "Veltaris Device Enrollment";
const char* const kVersionLine = "Veltaris Device Enroller 1.6\n";
const char* const kUsageLine = "Usage: veltaris-enroller [-h] [--verbose] [--version]";

// Everything below `dir`, as relative paths.
void ListTree(const std::string& dir, const std::string& prefix, std::vector<std::string>* out)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        out->push_back(prefix + name);
        ListTree(dir + "/" + name, prefix + name + "/", out);
    }
    closedir(d);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class CommandLine : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getenv("VELTARIS_ENROLLER"), nullptr);
        m_root = veltaris_test::MakeTempDir("veltaris-cmdline");
        for (const char* dir : {"/home", "/data", "/config"})
            mkdir((m_root + dir).c_str(), 0700);
    }

    void TearDown() override
    {
        m_program.Kill();
        if (!m_root.empty())
            std::system(("rm -rf '" + m_root + "'").c_str());
    }

    // Starts the program with `args`; its home and XDG directories lie in the
    // test's directory, and it sees the X display only when `display` is set.
    void Start(const std::vector<std::string>& args, bool display)
    {
        std::vector<std::string> env =
            program_run::EnvironmentWhere([display](const std::string& entry) {
                bool dropped = entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
                               entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                               (!display && entry.rfind("DISPLAY=", 0) == 0);
                return !dropped;
            });
        env.push_back("HOME=" + m_root + "/home");
        env.push_back("XDG_DATA_HOME=" + m_root + "/data");
        env.push_back("XDG_CONFIG_HOME=" + m_root + "/config");
        ASSERT_TRUE(m_program.Start(getenv("VELTARIS_ENROLLER"), args, env,
                                    m_root + "/stdout.txt", m_root + "/stderr.txt"));
    }

    // The exit status once the program has ended, or -1 when it did not end
    // within `seconds` or ended through a signal.
    int WaitForExit(int seconds = 60) { return m_program.WaitForExit(seconds); }

    unsigned long WaitForWindow(const std::string& title, int seconds = 60)
    {
        return m_program.WaitForWindow(title, seconds);
    }

    std::string Stdout() const { return program_run::ReadFile(m_root + "/stdout.txt"); }
    std::string Stderr() const { return program_run::ReadFile(m_root + "/stderr.txt"); }

    // What the run left in the program's home and XDG directories.
    std::vector<std::string> WrittenFiles() const
    {
        std::vector<std::string> files;
        for (const char* dir : {"home", "data", "config"})
            ListTree(m_root + "/" + dir, std::string(dir) + "/", &files);
        return files;
    }

    std::string m_root;
    program_run::ProgramRun m_program;
};

// Each case runs without a display: a program that tried to open its window
// would fail instead of printing and exiting with the status below.
TEST_F(CommandLine, HelpVersionAndErrorsAreAnsweredWithoutADisplay)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> inStdout; // all of these, or stdout empty when none
        std::vector<std::string> inStderr; // all of these, or stderr empty when none
    } cases[] = {
        {{"--help"}, 0, {kUsageLine, "--help", "--verbose", "--version"}, {}},
        {{"-h"}, 0, {kUsageLine}, {}},
        {{"--verbose", "--help"}, 0, {kUsageLine}, {}},
        {{"--version"}, 0, {kVersionLine}, {}},
        {{"--bogus"}, 2, {}, {"veltaris-enroller: Unknown long option 'bogus'\n", kUsageLine}},
        {{"-x"}, 2, {}, {"veltaris-enroller: Unknown option 'x'\n", kUsageLine}},
        {{"stray"}, 2, {}, {"veltaris-enroller: Unexpected parameter 'stray'\n", kUsageLine}},
        {{"--version", "--bogus"}, 2, {}, {"Unknown long option 'bogus'", kUsageLine}},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& arg : c.args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        Start(c.args, false);
        ASSERT_EQ(WaitForExit(), c.status) << Stdout() << Stderr();
        const std::string out = Stdout(), err = Stderr();
        if (c.inStdout.empty()) {
            EXPECT_EQ(out, "");
        }
        for (const auto& part : c.inStdout)
            EXPECT_TRUE(Contains(out, part)) << "stdout lacks: " << part << "\n" << out;
        if (c.inStderr.empty()) {
            EXPECT_EQ(err, "");
        }
        for (const auto& part : c.inStderr)
            EXPECT_TRUE(Contains(err, part)) << "stderr lacks: " << part << "\n" << err;
        // Nothing of the start-up ran: no data directory, no log, no settings.
        EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
    }
    // The version line is the whole of --version's output.
    Start({"--version"}, false);
    ASSERT_EQ(WaitForExit(), 0);
    EXPECT_EQ(Stdout(), kVersionLine);
}

class CommandLineOnADisplay : public CommandLine {
protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        CommandLine::SetUp();
        ASSERT_TRUE(x11windows::WaitForDisplay(30)) << "no X server at " << getenv("DISPLAY");
    }
};

// The toolkit's own --verbose switch passes the early check and starts the
// program as usual: main window, one log file of the run.
TEST_F(CommandLineOnADisplay, VerboseStartsTheProgram)
{
    Start({"--verbose"}, true);
    const unsigned long window = WaitForWindow(kMainTitle);
    ASSERT_NE(window, 0u) << Stdout() << Stderr();
    // A close request that reaches the window while it is still being set up
    // can be lost, as a user's click on the close box can; it is asked again
    // as they would.
    EXPECT_EQ(m_program.CloseWindow(window), 0) << Stderr();
    std::vector<std::string> logs;
    ListTree(m_root + "/data/Veltaris Device Enroller", "", &logs);
    EXPECT_EQ(logs.size(), 1u);
}

// With a display, help and a wrong command line still go to the terminal
// (a message box would wait for a click, and the program would not end).
TEST_F(CommandLineOnADisplay, HelpAndErrorsGoToTheTerminal)
{
    Start({"--help"}, true);
    ASSERT_EQ(WaitForExit(), 0) << Stderr();
    EXPECT_TRUE(Contains(Stdout(), kUsageLine)) << Stdout();

    Start({"--bogus"}, true);
    ASSERT_EQ(WaitForExit(), 2) << Stdout();
    EXPECT_TRUE(Contains(Stderr(), "Unknown long option 'bogus'")) << Stderr();
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
}

} // namespace
