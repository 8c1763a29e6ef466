/*
 * Runs a program under test in a child process with its output sent to files, and watches for its
 * end through a pidfd so that waits block in poll instead of sleeping. Start kills any earlier run
 * first. Exited reaps the child without blocking and records its status; WaitForExit,
 * WaitForWindow and CloseWindow are all built on Exited and the pidfd. Kill, which the destructor
 * also calls, ends and reaps the child.
 */
#include "program_run.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "x11windows.h"

namespace program_run {

// Clamped at 0, so a deadline already past makes poll return at once.
int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

ProgramRun::~ProgramRun()
{
    Kill();
}

namespace {

// The pointers point into texts, which must outlive them. The list ends in a null pointer, as
// execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child: the standard streams, then the program; never returns.
[[noreturn]] void Exec(const std::string& program, char** argv, char** envp,
                       const std::string& out, const std::string& err)
{
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // When err names the same file as out, the descriptor is shared, so two truncating opens
    // cannot overwrite each other's output.
    const int errFd = err == out ? outFd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nullFd = open("/dev/null", O_RDONLY);
    // Status 126 means a file could not be opened and 127 that execve failed; WaitForExit reports
    // these like any exit status.
    if (outFd < 0 || errFd < 0 || nullFd < 0)
        _exit(126);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execve(program.c_str(), argv, envp);
    _exit(127);
}

} // namespace

bool ProgramRun::Start(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& out,
                       const std::string& err)
{
    Kill();
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = env;
    // The pointer arrays point into argvText and envText, which stay alive until after fork, so
    // the child can still use them.
    std::vector<char*> argv = Pointers(argvText);
    std::vector<char*> envp = Pointers(envText);

    m_pid = fork();
    if (m_pid < 0) {
        m_pid = 0;
        return false;
    }
    if (m_pid == 0)
        Exec(program, argv.data(), envp.data(), out, err);
    // Readable once the program has ended: waits wake up on its end.
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    return m_pidfd >= 0;
}

void ProgramRun::Kill()
{
    if (m_pid > 0) {
        // SIGKILL followed by a blocking waitpid reaps the child; m_status is not updated.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    ClosePidfd();
}

bool ProgramRun::Exited()
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = 0;
        m_status = status;
        ClosePidfd();
        return true;
    }
    return false;
}

int ProgramRun::ExitStatus() const
{
    // A program ended by a signal reports -1.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

int ProgramRun::WaitForExit(int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Checked before waiting, so a program that has already ended returns at once. poll's
        // result is ignored, and the loop checks again after each wake-up.
        if (Exited())
            return ExitStatus();
        if (Clock::now() >= deadline)
            return -1;
        pollfd end{m_pidfd, POLLIN, 0};
        poll(&end, 1, MillisecondsUntil(deadline));
    }
}

unsigned long ProgramRun::WaitForWindow(const std::string& title, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        for (const auto& w : x11windows::Visible())
            if (w.title == title)
                return w.id;
        // Returns 0 when the program ends or the deadline passes before a matching window appears.
        if (Exited() || Clock::now() >= deadline)
            return 0;
        // Until a top-level window changes or the program ends.
        x11windows::WaitForChange(MillisecondsUntil(deadline), m_pidfd);
    }
}

int ProgramRun::CloseWindow(unsigned long window)
{
    int status = -1;
    // Sends up to 12 close requests, each followed by up to 5 seconds of waiting, about 60 seconds
    // at most, and stops as soon as the program has ended.
    for (int attempt = 0; attempt < 12 && status == -1 && !Exited(); ++attempt) {
        if (!x11windows::Close(window)) {
            ADD_FAILURE() << "the close request could not be sent";
            return -1;
        }
        status = WaitForExit(5);
    }
    // Covers a program that ended between the last wait and the loop test.
    if (status == -1 && Exited())
        status = ExitStatus();
    return status;
}

void ProgramRun::ClosePidfd()
{
    if (m_pidfd >= 0)
        close(m_pidfd);
    m_pidfd = -1;
}

std::string ReadFile(const std::string& path)
{
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

} // namespace program_run
