/*
 * Builds the WebAuthn client data JSON by splicing challenge and origin in verbatim, never
 * escaping them; the well-formed-UTF-8 and no-escape check is what keeps the result valid JSON.
 */
#include "ClientData.h"

#include <algorithm>

namespace veltaris::session {
namespace {

bool NeedsEscaping(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    // Besides what JSON requires escaping (quote, backslash, below 0x20), DEL 0x7f is refused too.
    return byte == '"' || byte == '\\' || byte < 0x20 || byte == 0x7f;
}

// Well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF): JSON text is UTF-8, and a server's parser refuses anything else.
bool IsUtf8(const std::string& value)
{
    size_t i = 0;
    while (i < value.size())
    {
        const unsigned char lead = static_cast<unsigned char>(value[i]);
        // A lead of 0x80-0xc1 (a continuation byte or an overlong two-byte form) or 0xf5-0xff
        // reaches the last branch and fails.
        size_t length = 0;
        // These bounds apply only to the second byte; later continuation bytes must be 0x80-0xbf.
        unsigned char low = 0x80, high = 0xbf; // range of the byte after the lead
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            // E0 needs A0 or more, refusing overlong three-byte forms; ED allows at most 9F,
            // refusing surrogates D800-DFFF.
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            // F0 needs 90 or more, refusing overlong four-byte forms; F4 allows at most 8F, so
            // nothing past U+10FFFF.
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        // A sequence cut off by the end of the text fails. Example: "é" is C3 A9; lead C3 gives
        // length 2, A9 lies in 80-BF, and i advances by 2.
        if (value.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(value[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return false;
        }
        i += length;
    }
    return true;
}

bool IsVerbatimJsonText(const std::string& value)
{
    return IsUtf8(value) && std::none_of(value.begin(), value.end(), NeedsEscaping);
}

} // namespace

std::string OriginWithoutTrailingSlash(std::string origin)
{
    if (!origin.empty() && origin.back() == '/')
        origin.pop_back();
    return origin;
}

std::optional<std::string> ClientDataText(const std::string& challenge, const std::string& origin)
{
    if (!IsVerbatimJsonText(challenge) || !IsVerbatimJsonText(origin))
        return std::nullopt;
    return "{ \"challenge\": \"" + challenge + "\", \"origin\": \"" + origin + "\", \"type\": \"webauthn.get\" }";
}

} // namespace veltaris::session
