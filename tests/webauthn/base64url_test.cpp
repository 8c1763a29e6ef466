#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base64url.h"

namespace {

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
    EXPECT_EQ(-1, base64url_encode(abc, 3, out, &capacity));
    EXPECT_EQ(5u, capacity);
}

TEST(Base64UrlEncode, UsesUrlAlphabetWithoutPadding)
{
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

TEST(Base64UrlDecode, ExactlyFullBufferCountsAsFailure)
{
    unsigned char out[3];
    size_t capacity = sizeof out;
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
    for (const Case &c : cases) {
        unsigned char out[16] = {};
        size_t capacity = sizeof out;
        EXPECT_EQ(0, base64url_decode(c.text, strlen(c.text), out, &capacity)) << c.text;
        EXPECT_EQ(std::string(c.expected), std::string(reinterpret_cast<char *>(out), capacity))
            << c.text;
    }
}

TEST(Base64Url, RandomBytesSurviveRoundTrip)
{
    std::mt19937 random(20240611);
    for (size_t length = 0; length < 200; length++) {
        std::vector<unsigned char> bytes(length + 1);  // never empty: a NULL input is refused
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(random());

        std::vector<char> text(length * 2 + 4);
        size_t text_len = text.size();
        ASSERT_EQ(0, base64url_encode(bytes.data(), length, text.data(), &text_len));
        ASSERT_EQ(std::string(text.data()).size(), text_len);
        ASSERT_EQ(std::string::npos, std::string(text.data()).find_first_of("+/="));

        std::vector<unsigned char> decoded(length + 1);
        size_t decoded_len = decoded.size();
        ASSERT_EQ(0, base64url_decode(text.data(), text_len, decoded.data(), &decoded_len));
        ASSERT_EQ(length, decoded_len);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + length, decoded.begin())) << length;
    }
}

}  // namespace
