#pragma once
// Status lines are HTML: the program's own texts may carry markup, but every
// value from outside the program (a module's serial number, a server's text,
// an e-mail address) must pass through EscapeHtml before it is put into one.
#include <string>

#include <wx/string.h>

#include "HtmlEscape.h" // EscapeHtml of UTF-8 text
#include "utf8text.h"   // FromUtf8: the values of status lines arrive as UTF-8

namespace veltaris {

// Replaces & < > " ' by their character references; everything else is kept.
wxString EscapeHtml(const wxString& text);

} // namespace veltaris
