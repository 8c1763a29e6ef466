// Value converters of ModelBase: JSON kinds, text parsing, form parts, base64.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "JsonText.h"
#include "ModelBase.h"
#include "RoleResource.h"
#include "UserResource.h"

#include <limits>
#include <sstream>

using orchestrator::model::HttpContent;
using orchestrator::model::ModelBase;
using orchestrator::model::MultipartFormData;
using orchestrator::model::RoleResource;
using orchestrator::model::UserResource;
using utility::conversions::to_string_t;

namespace {

// Writes a part's data through its own writeTo into a string, so a test compares the exact bytes
// the part carries, including an empty string for a part with no data stream.
std::string dataOf(const std::shared_ptr<HttpContent>& part)
{
    std::ostringstream out;
    part->writeTo(out);
    return out.str();
}

// One fromJson expectation: the JSON text, the value the target must hold afterwards, and whether
// fromJson must report success.
template <typename T>
struct JsonCase
{
    const char* json;
    T expected;
    bool ok;
};

// Each target starts value-initialized, so for a failing case the expected value shows what
// fromJson leaves behind, e.g. 0 for "2.5" read as int32_t or empty text for null.
template <typename T>
void expectFromJson(const std::vector<JsonCase<T>>& cases)
{
    for (const auto& c : cases)
    {
        T value{};
        // The value is checked even when the call fails, so a failed conversion must still leave
        // exactly the expected fallback.
        EXPECT_EQ(ModelBase::fromJson(json(c.json), value), c.ok) << c.json;
        EXPECT_EQ(value, c.expected) << c.json;
    }
}

} // namespace

// A failing case stores the type's default: for int32_t a fraction, 3000000000 (beyond its range)
// and a quoted number all give 0 with false.
TEST(ConverterTest, FromJsonGivesValueOrFallbackWithFailure)
{
    expectFromJson<utility::string_t>({{"\"abc\"", U("abc"), true}, {"5", U(""), false}, {"null", U(""), false}});
    expectFromJson<bool>({{"true", true, true}, {"false", false, true}, {"1", false, false}, {"\"true\"", false, false}});
    expectFromJson<int32_t>({{"7", 7, true},
                             {"-2147483648", INT32_MIN, true},
                             {"2.5", 0, false},
                             {"3000000000", 0, false},
                             {"\"7\"", 0, false}});
    // int64_t accepts fractional numbers and truncates toward zero, 1.9 to 1 and -2.7 to -2, keeps
    // 9007199254740993 exact although a double cannot hold it, and fails with 0 on 1e300, which no
    // int64_t holds.
    expectFromJson<int64_t>({{"1.9", 1, true},
                             {"-2.7", -2, true},
                             {"9007199254740993", 9007199254740993LL, true},
                             {"\"5\"", 0, false},
                             {"1e300", 0, false}});
}

TEST(ConverterTest, TextListKeepsEveryElementAndReportsWrongOnes)
{
    std::vector<utility::string_t> list;
    // A wrong element does not stop the list: the number in the middle becomes an empty string in
    // its place, so three entries remain while the call returns false.
    EXPECT_FALSE(ModelBase::fromJson(json("[\"a\", 1, \"c\"]"), list));
    EXPECT_EQ(list, (std::vector<utility::string_t>{U("a"), U(""), U("c")}));

    list.clear();
    // A JSON value that is not an array leaves the list empty and fails.
    EXPECT_FALSE(ModelBase::fromJson(json("\"a\""), list));
    EXPECT_TRUE(list.empty());

    EXPECT_EQ(ModelBase::toJson(std::vector<utility::string_t>{}).serialize(), U("[]"));
    EXPECT_EQ(ModelBase::toJson(std::vector<utility::string_t>{U("x"), U("y")}).serialize(), U("[\"x\",\"y\"]"));
}

TEST(ConverterTest, NestedModelPointers)
{
    std::shared_ptr<RoleResource> role;
    // An empty pointer serializes as JSON null, both alone and as an element of a list.
    EXPECT_EQ(ModelBase::toJson(role).serialize(), U("null"));
    EXPECT_TRUE(ModelBase::fromJson(json("{\"slug\":\"admin\"}"), role));
    ASSERT_TRUE(role);
    EXPECT_EQ(role->getSlug(), U("admin"));

    std::vector<std::shared_ptr<RoleResource>> roles{role, nullptr};
    EXPECT_EQ(ModelBase::toJson(roles).serialize(), U("[{\"slug\":\"admin\"},null]"));
    roles.clear();
    // The call reports failure, yet both elements are kept with what was read: the first with its
    // id marked set, the second with id 3.
    EXPECT_FALSE(ModelBase::fromJson(json("[{\"id\":\"x\"},{\"id\":3}]"), roles));
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_TRUE(roles[0]->idIsSet());
    EXPECT_EQ(roles[1]->getId(), 3);
}

TEST(ConverterTest, ParseTextReadsLikeStreamExtraction)
{
    // A value out of the target's range fails and stores the nearest limit;
    // a text without a character to read stores nothing.
    const int before = 5;
    // Per text, the expected int64_t and int32_t results and whether each parse succeeds.
    struct Case
    {
        const char* text;
        int64_t wide;
        bool wideOk;
        int32_t narrow;
        bool narrowOk;
    };
    const int32_t max32 = std::numeric_limits<int32_t>::max();
    const int32_t min32 = std::numeric_limits<int32_t>::min();
    // Traced: "2147483648" fits int64_t but not int32_t, so only the narrow parse fails and holds
    // the int32_t maximum; "9223372036854775808" overflows both, storing each type's maximum;
    // "abc" stores 0, while "" keeps the starting 5.
    const Case cases[] = {
        {"42", 42, true, 42, true},
        {"  -7xyz", -7, true, -7, true},
        {"abc", 0, false, 0, false},
        {"", before, false, before, false},
        {"2147483647", max32, true, max32, true},
        {"-2147483648", min32, true, min32, true},
        {"2147483648", 2147483648LL, true, max32, false},
        {"-2147483649", -2147483649LL, true, min32, false},
        {"9223372036854775808", std::numeric_limits<int64_t>::max(), false, max32, false},
    };
    for (const Case& c : cases)
    {
        // Both targets start at 5 so the empty-text case can show that nothing was stored.
        int64_t wide = before;
        int32_t narrow = before;
        EXPECT_EQ(ModelBase::parseText(to_string_t(c.text), wide), c.wideOk) << c.text;
        EXPECT_EQ(ModelBase::parseText(to_string_t(c.text), narrow), c.narrowOk) << c.text;
        EXPECT_EQ(wide, c.wide) << c.text;
        EXPECT_EQ(narrow, c.narrow) << c.text;
    }
    // A bool is read as a digit only: "1" and "0" succeed, "true" fails.
    bool flag = false;
    EXPECT_TRUE(ModelBase::parseText(U("1"), flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(ModelBase::parseText(U("0"), flag));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(ModelBase::parseText(U("true"), flag));
}

TEST(ConverterTest, FormPartsCarryValueTextAndReadBack)
{
    // A plain value part is form-data with no content type or file name, and a bool's data is the
    // digit "1", which readContent turns back into true.
    auto part = ModelBase::makeContent(U("flag"), true);
    EXPECT_EQ(part->getName(), U("flag"));
    EXPECT_EQ(part->getContentDisposition(), U("form-data"));
    EXPECT_EQ(part->getContentType(), U(""));
    EXPECT_EQ(part->getFileName(), U(""));
    EXPECT_EQ(dataOf(part), "1");
    bool flag = false;
    EXPECT_TRUE(ModelBase::readContent(part, flag));
    EXPECT_TRUE(flag);

    EXPECT_EQ(dataOf(ModelBase::makeContent(U("n"), int32_t{-5})), "-5");
    EXPECT_EQ(dataOf(ModelBase::makeContent(U("n"), int64_t{-9000000000LL})), "-9000000000");
    // Text is written as UTF-8 bytes, so the accented letter becomes two bytes.
    EXPECT_EQ(dataOf(ModelBase::makeContent(U("t"), utility::string_t(U("h\u00e9")))), "h\xC3\xA9");

    int64_t number = 0;
    EXPECT_TRUE(ModelBase::readContent(ModelBase::makeContent(U("n"), int64_t{-12}), number));
    EXPECT_EQ(number, -12);
    // A null part fails and leaves the target at its earlier -12.
    EXPECT_FALSE(ModelBase::readContent(std::shared_ptr<HttpContent>(), number));
    EXPECT_EQ(number, -12);
}

TEST(ConverterTest, ListPartIsJsonArrayTextAndReadsBack)
{
    const std::vector<utility::string_t> list{U("a"), U("b")};
    // A list part's data is its JSON array text, which readContent parses back into the same list.
    auto part = ModelBase::makeContent(U("l"), list);
    EXPECT_EQ(dataOf(part), "[\"a\",\"b\"]");
    std::vector<utility::string_t> read;
    EXPECT_TRUE(ModelBase::readContent(part, read));
    EXPECT_EQ(read, list);

    std::vector<utility::string_t> fromBadText;
    // Text that is not JSON fails and leaves the list empty.
    EXPECT_FALSE(ModelBase::readContent(ModelBase::makeContent(U("l"), utility::string_t(U("not json"))), fromBadText));
    EXPECT_TRUE(fromBadText.empty());
}

TEST(ConverterTest, NestedModelPartAndEmptyPointerPart)
{
    auto role = std::make_shared<RoleResource>();
    role->setName(U("Admin"));
    // With a model present the given content type is kept and the data is the model's JSON.
    auto part = ModelBase::makeContent(U("role"), role, U("application/json"));
    EXPECT_EQ(part->getContentType(), U("application/json"));
    EXPECT_EQ(dataOf(part), "{\"name\":\"Admin\"}");
    std::shared_ptr<RoleResource> read;
    EXPECT_TRUE(ModelBase::readContent(part, read));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getName(), U("Admin"));

    // An empty pointer gives a part with nothing in it, which still reads and
    // writes as empty data instead of touching a missing stream.
    auto empty = ModelBase::makeContent(U("role"), std::shared_ptr<RoleResource>(), U("application/json"));
    // The empty-pointer part has neither the given name nor the content type, and no data stream.
    EXPECT_EQ(empty->getName(), U(""));
    EXPECT_EQ(empty->getContentType(), U(""));
    EXPECT_FALSE(empty->getData());
    EXPECT_EQ(dataOf(empty), "");
    utility::string_t text = U("old");
    // Reading the empty part into text succeeds and replaces "old" with an empty string.
    EXPECT_TRUE(ModelBase::readContent(empty, text));
    EXPECT_EQ(text, U(""));
}

TEST(ConverterTest, NestedModelPartThatIsNotJsonIsAFailureNotAnException)
{
    // Each text is broken or empty JSON; readContent must return false rather than throw.
    for (const utility::string_t text : {U("{bad"), U(""), U("[1,"), U("\"unterminated")})
    {
        SCOPED_TRACE(text);
        std::shared_ptr<RoleResource> read;
        EXPECT_FALSE(ModelBase::readContent(ModelBase::makeContent(U("role"), text), read));

        auto form = std::make_shared<MultipartFormData>();
        form->add(ModelBase::makeContent(U("name"), utility::string_t(U("Olivia"))));
        form->add(ModelBase::makeContent(U("role"), text));
        UserResource user;
        // fromMultipart reports failure for the bad role part, yet still takes the name from the
        // valid part.
        EXPECT_FALSE(user.fromMultipart(form, U("")));
        EXPECT_EQ(user.getName(), U("Olivia"));
    }
}

TEST(ConverterTest, CopiedPartSharesDataUnderNewName)
{
    auto original = std::make_shared<HttpContent>();
    original->setName(U("old"));
    original->setContentDisposition(U("attachment"));
    original->setContentType(U("text/plain"));
    original->setFileName(U("a.txt"));
    original->setData(std::make_shared<std::stringstream>("abc"));

    // Copying renames the part, keeps disposition, content type and file name, and shares the same
    // data stream object.
    auto copy = ModelBase::makeContent(U("new"), original);
    EXPECT_EQ(copy->getName(), U("new"));
    EXPECT_EQ(copy->getContentDisposition(), U("attachment"));
    EXPECT_EQ(copy->getContentType(), U("text/plain"));
    EXPECT_EQ(copy->getFileName(), U("a.txt"));
    EXPECT_EQ(copy->getData(), original->getData());

    // A null source part yields an unnamed part without data.
    auto none = ModelBase::makeContent(U("new"), std::shared_ptr<HttpContent>());
    EXPECT_EQ(none->getName(), U(""));
    EXPECT_FALSE(none->getData());
}

TEST(ConverterTest, Base64Vectors)
{
    struct Case
    {
        std::string bytes;
        const char* base64;
    };
    // Two leftover bytes end in one "=", one leftover byte in "==", and empty input gives empty
    // text.
    for (const Case& c : {Case{"abc", "YWJj"}, Case{"ab", "YWI="}, Case{"a", "YQ=="}, Case{"", ""},
                          Case{"\xFF\xFE", "//4="}, Case{"hello world", "aGVsbG8gd29ybGQ="}})
    {
        auto stream = std::make_shared<std::stringstream>(c.bytes);
        stream->get();  // the stream is read from its start whatever its position
        // Converting to an istream pointer selects the stream overload of toBase64.
        EXPECT_EQ(ModelBase::toBase64(std::shared_ptr<std::istream>(stream)), to_string_t(c.base64)) << c.bytes;
    }
    // The string overload encodes the text's UTF-8 bytes, so a two-byte letter gives four
    // characters with one pad.
    EXPECT_EQ(ModelBase::toBase64(utility::string_t(U("abc"))), U("YWJj"));
    EXPECT_EQ(ModelBase::toBase64(utility::string_t(U("\u00e9"))), U("w6k="));
}
