#pragma once
// Values from the server's replies as they may appear in messages and log
// records: a hostile reply must not forge log lines or hide text.
#include <string>

namespace veltaris::session {

// The value in double quotes; quotes and backslashes escaped with a
// backslash, every byte outside printable ASCII written as \xNN, and text
// beyond 120 bytes replaced by "...".
std::string Quoted(const std::string& value);

// The value with every byte outside printable ASCII written as \xNN.
std::string PrintableAscii(const std::string& value);

// The value with every control character written as \xNN (other text
// unchanged), so that it stays on one log line.
std::string OnOneLine(const std::string& value);

} // namespace veltaris::session
