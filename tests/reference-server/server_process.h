// Runs the real veltaris-reference-server for a test and stops it with
// SIGTERM afterwards.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace refserver_test {

class ServerProcess {
 public:
  // Starts the program with `arguments` and waits for its base URL line.
  explicit ServerProcess(const std::vector<std::string>& arguments);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& baseUrl() const { return baseUrl_; }
  // Sends SIGTERM and returns the exit status (-1 when it had to be killed).
  int stop();
  // What the program wrote to stderr so far.
  std::string log() const;

 private:
  pid_t pid_ = -1;
  std::string logPath_;
  std::string baseUrl_;
};

// $TMPDIR when it names an absolute path, else /tmp.
std::string temporaryDirectory();

// A fresh directory under the temporary directory, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);

}  // namespace refserver_test
