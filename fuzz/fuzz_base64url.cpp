// URL-safe base64 of the assertion module (webauthn/src/base64url.c) and the
// session's Base64UrlText on top of it. The server's credential IDs and
// challenges are decoded, the key's answers encoded.
//
// Input: a byte that sets a caller's room (0..255 bytes), then the bytes to
// encode, which are also decoded as text. Every buffer is a heap block of
// exactly the room passed, so that AddressSanitizer sees any write past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "Base64UrlText.h"
#include "base64url.h"

namespace {

// A heap block of exactly `size` bytes (at least one, so that it has an address).
struct ExactBuffer
{
    explicit ExactBuffer(size_t size) : bytes(static_cast<unsigned char*>(malloc(size == 0 ? 1 : size))) {}
    ~ExactBuffer() { free(bytes); }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    unsigned char* bytes;
};

size_t EncodedLength(size_t size) { return (size * 4 + 2) / 3; }

bool IsAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Encodes into exactly the room needed (text and terminator) and into a
// room that may be too small; returns the text.
std::string CheckEncode(const std::string& bytes, size_t room)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t textLength = EncodedLength(bytes.size());

    ExactBuffer exact(textLength + 1);
    size_t capacity = textLength + 1;
    if (base64url_encode(in, bytes.size(), reinterpret_cast<char*>(exact.bytes), &capacity) != 0 ||
        capacity != textLength || exact.bytes[textLength] != '\0')
        abort();
    const std::string text(reinterpret_cast<char*>(exact.bytes), textLength);
    if (!std::all_of(text.begin(), text.end(), IsAlphabet))
        abort();

    ExactBuffer small(room);
    capacity = room;
    const int result = base64url_encode(in, bytes.size(), reinterpret_cast<char*>(small.bytes), &capacity);
    if (room > textLength ? result != 0 || capacity != textLength : result != -1 || capacity != textLength + 1)
        abort();
    return text;
}

// decode(encode(x)) == x, with room to spare and in exactly the decoded size
// (which the decoder reports as not fitting, having written every byte).
void CheckDecodeBack(const std::string& text, const std::string& bytes)
{
    for (const size_t room : {bytes.size() + 1, bytes.size()})
    {
        ExactBuffer out(room);
        size_t capacity = room;
        const int result = base64url_decode(text.data(), text.size(), out.bytes, &capacity);
        if (result != (room > bytes.size() ? 0 : -1) || capacity != bytes.size() ||
            memcmp(out.bytes, bytes.data(), bytes.size()) != 0)
            abort();
    }
}

// Any text: the count is that of the leading alphabet characters' whole
// bytes, and the decoder keeps to the room given.
void CheckDecodeText(const std::string& text, size_t room)
{
    size_t alphabetLength = 0;
    while (alphabetLength < text.size() && IsAlphabet(text[alphabetLength]))
        ++alphabetLength;
    const size_t expected = alphabetLength * 6 / 8;

    ExactBuffer out(room);
    size_t capacity = room;
    const int result = base64url_decode(text.data(), text.size(), out.bytes, &capacity);
    if (capacity != expected || result != (expected < room ? 0 : -1))
        abort();
}

void CheckSessionText(const std::string& bytes, const std::string& text)
{
    const std::vector<unsigned char> vector(bytes.begin(), bytes.end());
    if (veltaris::session::Base64UrlText(bytes) != text || veltaris::session::Base64UrlText(vector) != text)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t room = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = CheckEncode(bytes, room);
    CheckDecodeBack(text, bytes);
    CheckDecodeText(bytes, room);
    CheckSessionText(bytes, text);
    return 0;
}
