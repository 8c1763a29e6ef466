#pragma once
// Status lines are HTML: the program's own texts may carry markup, but every
// value from outside the program (a module's serial number, a server's text,
// an e-mail address) must pass through EscapeHtml before it is put into one.
#include <string>

namespace veltaris {

// The character reference of a character that HTML gives a meaning (& < > " '),
// or null.
const char* HtmlReference(char32_t c);

// Replaces & < > " ' in UTF-8 text by their character references; everything
// else is kept.
std::string EscapeHtml(const std::string& utf8);

} // namespace veltaris
