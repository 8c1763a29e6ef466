/*
 * Turns argv into a CommandLine. Options are matched one at a time, and an option that takes a
 * value consumes the next argument. Numbers and header-bound values are checked as they are read.
 * Every problem comes out as a UsageError, and a fault switch's FaultError is rewrapped into one,
 * so main catches a single type. The rules that span options (--seed required, --https needing
 * --ca-dir) are checked only after the whole line is read, so option order never matters.
 */
#include "options.h"

#include <algorithm>

namespace veltaris::refserver {
namespace {

// The whole text must be consumed, so "80x" is refused, and stoi's own out_of_range or
// invalid_argument falls through to the same message. E.g. number("70000", "--port", 0, 65535)
// parses but fails the range and throws "--port needs a number from 0 to 65535".
int number(const std::string& text, const std::string& option, int low, int high) {
  try {
    size_t used = 0;
    int value = std::stoi(text, &used);
    if (used == text.size() && value >= low && value <= high) return value;
  } catch (const std::exception&) {
  }
  throw UsageError(option + " needs a number from " + std::to_string(low) + " to " + std::to_string(high));
}

// Visible ASCII without blanks: what a bearer token may hold.
bool isTokenCharacter(char c) { return c > ' ' && c < 0x7f; }

// RFC 6265 cookie-octet: visible ASCII except '"', ',', ';' and '\\'.
bool isCookieCharacter(char c) { return isTokenCharacter(c) && c != '"' && c != ',' && c != ';' && c != '\\'; }

// Refuses empty text and any character the predicate rejects, so blanks, control characters and
// non-ASCII bytes never reach a header value; otherwise the text is returned unchanged.
std::string headerSafe(const std::string& text, const std::string& option, bool (*allowed)(char)) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), allowed))
    throw UsageError(option + " needs a non-empty value of visible characters that a header can carry");
  return text;
}

}  // namespace

const char* usageText() {
  return "usage: veltaris-reference-server --seed FILE [options]\n"
         "  --seed FILE                 users, administrators and settings (JSON)\n"
         "  --port N                    port on 127.0.0.1; 0 (default) picks a free one\n"
         "  --https                     serve HTTPS with a certificate from the test CA\n"
         "  --ca-dir DIR                the test CA's directory (ca.pem, ca.key, server.pem,\n"
         "                              server.key), created where missing; needed for --https\n"
         "  --url-host NAME             host in the announced base URL (default 127.0.0.1)\n"
         "  --challenge-lifetime-ms N   how long a login challenge stays valid (default 120000)\n"
         "  --token VALUE               the bearer token of every login (default: random)\n"
         "  --cookie VALUE              the session ID of every new session (default: random)\n"
         "  --fault OPERATION=FAULTS    inject faults, e.g. listUsers=status:503 (repeatable);\n"
         "                              FAULTS: status:CODE, delay:MS, content-type[:TYPE],\n"
         "                              malformed, empty, drop, and for listUsers\n"
         "                              page-number:repeat|back|max|missing, for showCertificate\n"
         "                              and uploadCSR not-certificate (comma-separated);\n"
         "                              call:N limits them to the Nth request of the operation\n"
         "Prints the base URL on one line once it serves; SIGTERM or SIGINT ends it.\n";
}

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  ServerOptions& options = line.server;
  // A repeated option overwrites its earlier value, except --fault, whose switches accumulate in
  // order.
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Advancing i here makes the loop's ++i skip the consumed value; a value-taking option given
    // last throws instead of reading past argv.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(option + " needs a value");
      return argv[++i];
    };
    // --help only sets a flag and parsing goes on, so an unknown or malformed option after it
    // still throws.
    if (option == "--help" || option == "-h") line.help = true;
    else if (option == "--seed") options.seedPath = value();
    else if (option == "--port") options.port = number(value(), option, 0, 65535);
    else if (option == "--https") options.https = true;
    else if (option == "--ca-dir") options.caDirectory = value();
    else if (option == "--url-host") options.urlHost = value();
    else if (option == "--token") options.fixedToken = headerSafe(value(), option, isTokenCharacter);
    else if (option == "--cookie") options.fixedCookie = headerSafe(value(), option, isCookieCharacter);
    else if (option == "--challenge-lifetime-ms")
      options.challengeLifetime = std::chrono::milliseconds(number(value(), option, 1, 86400000));
    else if (option == "--fault") {
      try {
        options.faults.push_back(parseFaultSwitch(value()));
      } catch (const FaultError& e) {
        // The switch's own message is kept behind a "--fault: " prefix.
        throw UsageError(std::string("--fault: ") + e.what());
      }
    } else throw UsageError("unknown option " + option);
  }
  // --help exempts the line from the --seed requirement, so "--help" alone parses.
  if (!line.help && options.seedPath.empty()) throw UsageError("--seed is required");
  if (options.https && options.caDirectory.empty()) throw UsageError("--https needs --ca-dir");
  return line;
}

}  // namespace veltaris::refserver
