#pragma once
// Text that arrives as bytes meant to be UTF-8 (module texts, exception
// messages, server replies) on its way into the toolkit's text.
#include <string>

#include <wx/string.h>

namespace veltaris {

// UTF-8 to the toolkit's text; bytes that are not valid UTF-8 are kept as
// Latin-1 characters instead of giving an empty text.
wxString FromUtf8(const std::string& utf8);

} // namespace veltaris
