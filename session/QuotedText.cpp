/*
 * Escapes server-supplied text for messages and logs. Quoted shortens and quotes it,
 * PrintableAscii escapes every control or non-ASCII byte, and OnOneLine escapes only control
 * bytes, which keeps UTF-8 text readable.
 */
#include "QuotedText.h"

#include <cstdio>

namespace veltaris::session {
namespace {

constexpr size_t kQuotedLimit = 120;

std::string HexEscape(unsigned char byte)
{
    // Room for a backslash, "x", two hex digits and the terminator.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

} // namespace

std::string Quoted(const std::string& value)
{
    std::string quoted = "\"";
    size_t shown = 0;
    // The limit counts input bytes, not output: 120 bytes of "é" (0xc3 0xa9) still print as 480
    // characters of \xNN.
    for (; shown < value.size() && shown < kQuotedLimit; ++shown)
    {
        const unsigned char byte = static_cast<unsigned char>(value[shown]);
        if (byte == '"' || byte == '\\')
            quoted += '\\', quoted += static_cast<char>(byte);
        else if (byte < 0x20 || byte >= 0x7f)
            quoted += HexEscape(byte);
        else
            quoted += static_cast<char>(byte);
    }
    quoted += '"';
    // A 130-byte value shows its first 120 bytes, the closing quote, then "...".
    if (shown < value.size())
        quoted += "...";
    return quoted;
}

std::string PrintableAscii(const std::string& value)
{
    std::string text;
    for (const char c : value)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            text += HexEscape(byte);
        else
            text += c;
    }
    return text;
}

std::string OnOneLine(const std::string& value)
{
    std::string line;
    line.reserve(value.size());
    for (const char c : value)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (IsControl(byte))
            line += HexEscape(byte);
        else
            line += c;
    }
    return line;
}

} // namespace veltaris::session
