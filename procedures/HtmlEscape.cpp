/*
 * Escapes the five HTML-significant characters byte by byte, with HtmlReference as the one table
 * EscapeHtml consults.
 */
#include "HtmlEscape.h"

namespace veltaris {

const char* HtmlReference(char32_t c)
{
    switch (c) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    case U'"': return "&quot;";
    case U'\'': return "&#39;";
    default: return nullptr;
    }
}

std::string EscapeHtml(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // The unsigned cast maps bytes of multi-byte UTF-8 sequences to 0x80-0xFF, which match no
        // case and are copied unchanged.
        if (const char* ref = HtmlReference(static_cast<unsigned char>(c)))
            out += ref;
        else
            out += c;
    }
    return out;
}

} // namespace veltaris
