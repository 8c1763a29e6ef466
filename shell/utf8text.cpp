/*
 * Converts between UTF-8 bytes and wxString; invalid UTF-8 falls back to Latin-1 so no text is
 * lost.
 */
#include "utf8text.h"

namespace veltaris {

wxString FromUtf8(const std::string& utf8)
{
    wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
    if (text.empty() && !utf8.empty())
        text = wxString(utf8.data(), wxConvISO8859_1, utf8.size());
    return text;
}

std::string ToUtf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

} // namespace veltaris
