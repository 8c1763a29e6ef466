// The command line of veltaris-reference-server.
#pragma once

#include <stdexcept>
#include <string>

#include "reference_server.h"

namespace veltaris::refserver {

// main prints its message followed by the usage text and exits with status 2.
struct UsageError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// With help set, main prints the usage text and exits 0 without building a server.
struct CommandLine {
  ServerOptions server;
  bool help = false;
};

CommandLine parseCommandLine(int argc, char** argv);
const char* usageText();

}  // namespace veltaris::refserver
