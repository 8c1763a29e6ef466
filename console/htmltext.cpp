#include "htmltext.h"

namespace veltaris {

namespace {

// The character reference of a character that HTML gives a meaning, or null.
const char* Reference(wchar_t c)
{
    switch (c) {
    case L'&':  return "&amp;";
    case L'<':  return "&lt;";
    case L'>':  return "&gt;";
    case L'"':  return "&quot;";
    case L'\'': return "&#39;";
    default:    return nullptr;
    }
}

} // namespace

wxString EscapeHtml(const wxString& text)
{
    wxString out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (const char* ref = Reference(static_cast<wchar_t>(c.GetValue())))
            out += ref;
        else
            out += c;
    }
    return out;
}

std::string EscapeHtml(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (const char* ref = Reference(static_cast<wchar_t>(static_cast<unsigned char>(c))))
            out += ref;
        else
            out += c;
    }
    return out;
}

} // namespace veltaris
