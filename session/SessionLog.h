#pragma once
// Log records of the session, made through the toolkit's log with the given
// function name in the record (the toolkit's macros would record only the
// bare member name). The text is passed as finished text: a "%" in it stays.
#include <string>

namespace veltaris::session {

void LogError(const char* function, const std::string& text);
void LogWarning(const char* function, const std::string& text);
void LogMessage(const char* function, const std::string& text);

} // namespace veltaris::session
