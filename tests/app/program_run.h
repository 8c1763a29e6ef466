#pragma once
// One run of a program as its own process: started with a command line and an
// environment of the test's choosing, its output in files, its end awaited
// through a pidfd (waits wake up when it ends), its windows found and closed
// through the X server.
#include <chrono>
#include <string>
#include <unistd.h> // environ
#include <vector>

namespace program_run {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0.
int MillisecondsUntil(Clock::time_point deadline);

class ProgramRun {
public:
    ProgramRun() = default;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    // A program still running is killed.
    ~ProgramRun();

    // Starts `program` with `args` after its name and exactly `env`; standard
    // input reads /dev/null, standard output goes to the file `out` and
    // standard error to `err` (one file for both when they are the same path).
    // A run still going is killed first. False when no process was made.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& out,
               const std::string& err);

    // Kills the program when it is still running and reaps it.
    void Kill();

    // True once the program has ended (and been reaped), or when none runs.
    bool Exited();

    // Waits for the end of the program; its exit status, or -1 when it did
    // not end within `seconds` or ended through a signal.
    int WaitForExit(int seconds = 60);

    // The program's window with this title once it is on the screen; 0 when
    // the program ended first or `seconds` passed.
    unsigned long WaitForWindow(const std::string& title, int seconds = 60);

    // Closes the window as its close box does and waits for the program to
    // end; its exit status, or -1. Without a window manager the toolkit can
    // drop a close request that arrives soon after the window appeared (a
    // plain toolkit window does the same on a busy machine); it asks again as
    // a user would click again.
    int CloseWindow(unsigned long window);

    // The exit status of the ended program as WaitForExit gives it.
    int ExitStatus() const;

private:
    void ClosePidfd();

    pid_t m_pid = 0;
    int m_pidfd = -1;
    int m_status = 0;
};

// The entries of `environ` that `keep` accepts.
template <typename Keep>
std::vector<std::string> EnvironmentWhere(Keep keep)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (keep(std::string(*e)))
            env.push_back(*e);
    return env;
}

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

} // namespace program_run
