/*
 * Unit tests of base64url_encode and base64url_decode, which each take input, an output buffer and
 * an in/out capacity and return 0 or -1. Encoding writes unpadded text in the URL alphabet plus a
 * terminator. On success the capacity becomes the text length; when the terminator does not fit,
 * it becomes the size needed including the terminator. Decoding needs one byte to spare beyond the
 * result, reports the full decoded length and stops at the first character outside the alphabet.
 * Neither function writes past the capacity it was given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base64url.h"

namespace {

// Three bytes make four characters, so with its terminator the encoder needs five bytes of room,
// the boundary the next two tests straddle.
const unsigned char abc[] = {'a', 'b', 'c'};

TEST(Base64UrlEncode, WritesTextAndTerminatorWhenBothFit)
{
    char out[5] = {};
    size_t capacity = sizeof out;
    EXPECT_EQ(0, base64url_encode(abc, 3, out, &capacity));
    EXPECT_EQ(4u, capacity);
    EXPECT_STREQ("YWJj", out);
}

TEST(Base64UrlEncode, ReportsNeededSizeWhenTerminatorDoesNotFit)
{
    char out[4];
    size_t capacity = sizeof out;
    // Four bytes hold the text but not its terminator, so the call fails and capacity becomes 5
    // (text plus terminator). On success it becomes 4, the text alone.
    EXPECT_EQ(-1, base64url_encode(abc, 3, out, &capacity));
    EXPECT_EQ(5u, capacity);
}

TEST(Base64UrlEncode, UsesUrlAlphabetWithoutPadding)
{
    // Four bytes are 32 bits, so six 6-bit characters with no '=' padding. The bit groups come out
    // as 62, 63, 62, 63, which the URL alphabet writes as '-' and '_' in place of '+' and '/'.
    const unsigned char bytes[] = {0xfb, 0xff, 0xbf, 0x3e};
    char out[16];
    size_t capacity = sizeof out;
    ASSERT_EQ(0, base64url_encode(bytes, sizeof bytes, out, &capacity));
    EXPECT_STREQ("-_-_Pg", out);
    EXPECT_EQ(6u, capacity);
}

TEST(Base64UrlEncode, RefusesNullArguments)
{
    char out[8];
    size_t capacity = sizeof out;
    EXPECT_EQ(-1, base64url_encode(nullptr, 3, out, &capacity));
    EXPECT_EQ(-1, base64url_encode(abc, 3, nullptr, &capacity));
    EXPECT_EQ(-1, base64url_encode(abc, 3, out, nullptr));
}

// No bytes need no address: an empty std::vector's data() is null.
TEST(Base64Url, EmptyInputWithoutAddressIsEmpty)
{
    char text[4] = {'#', '#', '#', '#'};
    size_t capacity = sizeof text;
    // With length 0, a null input is accepted. The encoder writes only the terminator at text[0],
    // and the decoder writes nothing, leaving the 0xee sentinel in place.
    EXPECT_EQ(0, base64url_encode(nullptr, 0, text, &capacity));
    EXPECT_EQ(0u, capacity);
    EXPECT_EQ('\0', text[0]);

    unsigned char bytes[2] = {0xee, 0xee};
    capacity = sizeof bytes;
    EXPECT_EQ(0, base64url_decode(nullptr, 0, bytes, &capacity));
    EXPECT_EQ(0u, capacity);
    EXPECT_EQ(0xee, bytes[0]);
}

TEST(Base64UrlDecode, ExactlyFullBufferCountsAsFailure)
{
    unsigned char out[3];
    size_t capacity = sizeof out;
    // Decoding needs one byte more than its result: three decoded bytes into a three-byte buffer
    // fail, though capacity still reports the 3 needed.
    EXPECT_EQ(-1, base64url_decode("YWJj", 4, out, &capacity));
    EXPECT_EQ(3u, capacity);
}

TEST(Base64UrlDecode, DecodesWhenBufferHasRoomToSpare)
{
    unsigned char out[4];
    size_t capacity = sizeof out;
    EXPECT_EQ(0, base64url_decode("YWJj", 4, out, &capacity));
    EXPECT_EQ(3u, capacity);
    EXPECT_EQ(0, memcmp(out, abc, 3));
}

TEST(Base64UrlDecode, StopsAtFirstCharacterOutsideAlphabet)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"YWI=", "ab"},      {"YWI", "ab"},       {"YQ==", "a"},
        {"YWJj=YWJj", "abc"}, {"YW+j", "a"},       {"-_-_Pg", "\xfb\xff\xbf\x3e"},
    };
    // Padding or any other character outside the alphabet ends the input. "YWJj=YWJj" decodes only
    // up to the '='. In "YW+j" the '+' leaves "YW", 12 bits, which makes one byte.
    for (const Case &c : cases) {
        unsigned char out[16] = {};
        size_t capacity = sizeof out;
        EXPECT_EQ(0, base64url_decode(c.text, strlen(c.text), out, &capacity)) << c.text;
        EXPECT_EQ(std::string(c.expected), std::string(reinterpret_cast<char *>(out), capacity))
            << c.text;
    }
}

// A capacity smaller than the result: what fits is written, nothing after it.
TEST(Base64Url, NothingIsWrittenPastTheCapacity)
{
    // Every buffer gets 16 sentinel-filled guard bytes after the capacity under test, so any write
    // past the capacity shows up.
    const size_t guard = 16;
    const unsigned char bytes[] = {0xfb, 0xff, 0xbf, 0x3e, 0x01, 0x02};
    const std::string text = "-_-_PgEC";
    for (size_t capacity = 0; capacity <= text.size() + 1; capacity++) {
        std::vector<char> out(capacity + guard, '#');
        size_t length = capacity;
        // Encoding succeeds only when capacity exceeds the 8 characters, leaving room for the
        // terminator. Capacity 8 fails after writing all 8 characters; capacity 9 succeeds.
        const int expected = capacity > text.size() ? 0 : -1;
        EXPECT_EQ(expected, base64url_encode(bytes, sizeof bytes, out.data(), &length)) << capacity;
        const size_t written = std::min(capacity, text.size());
        EXPECT_EQ(text.substr(0, written), std::string(out.data(), written)) << capacity;
        // On success the terminator at index 8 is written too, so the untouched region begins one
        // past the text.
        const size_t untouched_from = expected == 0 ? text.size() + 1 : capacity;
        EXPECT_EQ(std::string(out.size() - untouched_from, '#'),
                  std::string(out.begin() + untouched_from, out.end()))
            << capacity;
    }

    const std::string decoded = "abcdef";
    for (size_t capacity = 0; capacity <= decoded.size() + 1; capacity++) {
        std::vector<unsigned char> out(capacity + guard, 0xee);
        size_t length = capacity;
        // Decoding reports the full length 6 at every capacity, writes the first min(capacity, 6)
        // bytes, and succeeds only from capacity 7.
        EXPECT_EQ(capacity > decoded.size() ? 0 : -1,
                  base64url_decode("YWJjZGVm", 8, out.data(), &length))
            << capacity;
        EXPECT_EQ(decoded.size(), length) << capacity;
        const size_t written = std::min(capacity, decoded.size());
        EXPECT_EQ(decoded.substr(0, written),
                  std::string(reinterpret_cast<char *>(out.data()), written))
            << capacity;
        EXPECT_EQ(std::vector<unsigned char>(out.size() - written, 0xee),
                  std::vector<unsigned char>(out.begin() + written, out.end()))
            << capacity;
    }
}

TEST(Base64Url, RandomBytesSurviveRoundTrip)
{
    std::mt19937 random(20240611);
    for (size_t length = 0; length < 200; length++) {
        // The extra byte keeps data() non-null even when length is 0; only the first length bytes
        // are encoded and compared.
        std::vector<unsigned char> bytes(length + 1);  // never empty: a NULL input is refused
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(random());

        // length*2+4 exceeds the encoded size plus terminator for every length tried. For example,
        // 199 bytes need 266 characters plus one terminator, against 402 bytes of room.
        std::vector<char> text(length * 2 + 4);
        size_t text_len = text.size();
        ASSERT_EQ(0, base64url_encode(bytes.data(), length, text.data(), &text_len));
        // Success leaves text_len equal to the text's length without its terminator, and the text
        // contains no '+', '/' or '='.
        ASSERT_EQ(std::string(text.data()).size(), text_len);
        ASSERT_EQ(std::string::npos, std::string(text.data()).find_first_of("+/="));

        // One spare byte, since decoding fails when the result would fill the buffer exactly.
        std::vector<unsigned char> decoded(length + 1);
        size_t decoded_len = decoded.size();
        ASSERT_EQ(0, base64url_decode(text.data(), text_len, decoded.data(), &decoded_len));
        ASSERT_EQ(length, decoded_len);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + length, decoded.begin())) << length;
    }
}

}  // namespace
