/*
 * Runs the reference server as a child process and reads the base URL it prints as its first
 * stdout line. Its stderr goes to a temporary log file, which log() reads back and the destructor
 * deletes. stop() ends the child with SIGTERM and falls back to SIGKILL. Also provides
 * self-removing temporary directories and whole-file text helpers.
 */
#include "server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace refserver_test {
namespace {

// Reads one byte at a time, polling in 100 ms slices so the deadline is rechecked. It returns the
// line without its newline, or empty on timeout, end of file or read error, dropping any partial
// line.
std::string readLine(int fd, std::chrono::seconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) break;  // the program ended
    if (c == '\n') return line;
    line.push_back(c);
  }
  return {};
}

}  // namespace

std::string temporaryDirectory() {
  // A relative TMPDIR is ignored, so the mkstemp and mkdtemp templates are always absolute.
  const char* tmp = std::getenv("TMPDIR");
  return tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
}

ServerProcess::ServerProcess(const std::vector<std::string>& arguments) {
  std::string logTemplate = temporaryDirectory() + "/refserver-log-XXXXXX";
  // mkstemp replaces the XXXXXX in place, so logPath_ records the file's real name.
  int logFd = ::mkstemp(logTemplate.data());
  logPath_ = logTemplate;
  int pipeFds[2];
  if (logFd < 0 || ::pipe(pipeFds) != 0) throw std::runtime_error("cannot set up the server's output");

  std::vector<std::string> argv = {REFERENCE_SERVER_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> raw;
  // The char pointers stay valid only while argv is not resized, which holds until posix_spawn has
  // copied them.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end and its stderr the log file; the child does
  // not keep the read end.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  int rc = posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ::close(logFd);
  if (rc != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // The parent has already closed its write end, so a child that exits without printing makes read
  // return 0. readLine then stops at once instead of waiting the full 30 seconds.
  baseUrl_ = readLine(pipeFds[0], std::chrono::seconds(30));
  ::close(pipeFds[0]);
  if (baseUrl_.empty()) {
    // The destructor does not run when a constructor throws, so the child is stopped here.
    stop();
    throw std::runtime_error("the server announced no URL; its log:\n" + log());
  }
}

ServerProcess::~ServerProcess() {
  stop();
  std::remove(logPath_.c_str());
}

int ServerProcess::stop() {
  // pid_ is -1 once stopped, so a second call, such as the destructor after an explicit stop, does
  // nothing.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // WNOHANG returns 0 while the child still runs; the loop polls every 20 ms for up to 20 seconds.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  // Only a normal exit gives its code; a child ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::log() const { return readText(logPath_); }

TempDir::TempDir() {
  std::string name = temporaryDirectory() + "/refserver-test-XXXXXX";
  if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary directory");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace refserver_test
