// Text between the toolkit and UTF-8 bytes.
#include <string>

#include <gtest/gtest.h>

#include "utf8text.h"

namespace {

using veltaris::FromUtf8;
using veltaris::ToUtf8;

struct TextCase {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

// Texts that cross the boundary both ways: ASCII, Latin-1 letters, a
// character of three bytes and one outside the basic plane.
const TextCase kTexts[] = {
    {"empty", "", L""},
    {"ascii", "anna.berg@example.org", L"anna.berg@example.org"},
    {"latin", "J\xc3\xb6rg \xc3\x85str\xc3\xb6m", L"J\u00f6rg \u00c5str\u00f6m"},
    {"euro", "PIN \xe2\x82\xac" "42", L"PIN \u20ac42"},
    {"astral", "key \xf0\x9f\x94\x91", L"key \U0001F511"},
};

TEST(Utf8Text, ConvertsBothWays)
{
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToUtf8(wxString(c.wide)), c.utf8);
        EXPECT_EQ(FromUtf8(c.utf8).ToStdWstring(), c.wide);
    }
}

// Bytes that are not UTF-8 are kept as Latin-1 characters, not dropped.
TEST(Utf8Text, KeepsInvalidBytesAsLatin1)
{
    EXPECT_EQ(FromUtf8("J\xf6rg").ToStdWstring(), L"J\u00f6rg");
    EXPECT_EQ(ToUtf8(FromUtf8("J\xf6rg")), "J\xc3\xb6rg");
}

} // namespace
