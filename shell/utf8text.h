#pragma once
// The toolkit's text and UTF-8 bytes, the form of text that crosses into the
// session and the module layer (module texts, exception messages, server
// replies).
#include <string>

#include <wx/string.h>

namespace veltaris {

// UTF-8 to the toolkit's text; bytes that are not valid UTF-8 are kept as
// Latin-1 characters instead of giving an empty text.
wxString FromUtf8(const std::string& utf8);

// The toolkit's text as UTF-8.
std::string ToUtf8(const wxString& text);

} // namespace veltaris
