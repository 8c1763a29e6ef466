// Outside values in status lines: HTML escaping.
#include <gtest/gtest.h>

#include "htmltext.h"

namespace {

// One row of the escape table: the input and the escaped text expected from it, both as UTF-8.
struct EscapeCase {
    const char* in;
    const char* out;
};

class Escape : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, MarkupCharactersBecomeCharacterReferences)
{
    // Each row goes through both overloads, std::string and wxString, and the wxString result is
    // turned back into UTF-8 for the comparison.
    const EscapeCase& c = GetParam();
    EXPECT_EQ(veltaris::EscapeHtml(std::string(c.in)), c.out);
    EXPECT_EQ(std::string(veltaris::EscapeHtml(wxString::FromUTF8(c.in)).utf8_str()), c.out);
}

// An existing reference such as "&amp;" is escaped again, spaces are kept, and non-ASCII UTF-8
// passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Escape,
    testing::Values(EscapeCase{"", ""}, EscapeCase{"plain 0123", "plain 0123"},
                    EscapeCase{"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
                    EscapeCase{"a&b", "a&amp;b"}, EscapeCase{"&amp;", "&amp;amp;"},
                    EscapeCase{"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
                    EscapeCase{"SN 0042  ", "SN 0042  "},
                    EscapeCase{"J\xC3\xBCrgen <j@x>", "J\xC3\xBCrgen &lt;j@x&gt;"}));

TEST(FromUtf8, KeepsInvalidBytesAsLatin1)
{
    EXPECT_EQ(veltaris::FromUtf8("J\xC3\xBCrgen"), wxString::FromUTF8("J\xC3\xBCrgen"));
    // The byte 0xFF is not valid UTF-8, so it is expected as the single character U+00FF rather
    // than dropped.
    EXPECT_EQ(veltaris::FromUtf8("bad \xFF"), wxString(L"bad \u00FF"));
    EXPECT_EQ(veltaris::FromUtf8(""), wxString());
}

} // namespace
