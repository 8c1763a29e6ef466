#pragma once
// The program's command line: -h/--help and --verbose (the toolkit's own
// switches) and --version.
//
// The toolkit's GUI entry opens the display before it parses the command
// line, so --help, --version and a wrong command line are answered in main()
// first, with the toolkit's parser and nothing but standard output and
// standard error: they work over ssh and in scripts, where there is no
// display.
#include <optional>

class wxCmdLineParser;

namespace veltaris {

// Exit status for a command line that the program does not accept.
inline constexpr int kUsageExitStatus = 2;

// Describes the program's options to `parser` (logo, help, verbose,
// version). The application object's parser uses the same description.
void DescribeCommandLine(wxCmdLineParser& parser);

// Parses argv before the GUI entry. Returns the exit status when the command
// line is answered here: --help prints the usage and --version the program's
// name and version to standard output (0); a wrong command line prints what
// is wrong and the usage to standard error (kUsageExitStatus). Returns
// std::nullopt when the program is to start.
std::optional<int> AnswerCommandLineBeforeGui(int argc, char** argv);

} // namespace veltaris
