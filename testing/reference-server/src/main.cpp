// veltaris-reference-server: a stand-in for the signing server, for tests
// and demos. See README.md beside this folder.
#include <signal.h>

#include <iostream>

#include "options.h"
#include "request_log.h"

using namespace veltaris::refserver;

#if defined(__SANITIZE_ADDRESS__)
// When the stop signal arrives while a client is still closing its
// connection, cpprestsdk's listener still schedules that connection's last
// continuations on its thread pool, which is no longer run at exit; the
// scheduled work is then reported as leaked, at random. It lives entirely in
// cpprestsdk, which offers no way to drain the pool, so LeakSanitizer leaves
// stacks through it out for this program (the tests' own suppressions still
// apply to the rest).
extern "C" const char* __lsan_default_suppressions() { return "leak:libcpprest.so\n"; }
#endif

int main(int argc, char** argv) {
  CommandLine line;
  try {
    line = parseCommandLine(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n" << usageText();
    return 2;
  }
  if (line.help) {
    std::cout << usageText();
    return 0;
  }

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    ReferenceServer server(line.server);
    std::cout << server.start() << std::endl;  // the one line scripts wait for
    int received = 0;
    sigwait(&stopSignals, &received);
    logLine(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    server.stop();
  } catch (const std::exception& e) {
    logLine(std::string("veltaris-reference-server: ") + e.what());
    return 1;
  }
  return 0;
}
