// Request bodies: the multipart wire format, its boundary, and JSON bodies.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "JsonBody.h"
#include "MultipartFormData.h"


#include <cctype>
#include <set>
#include <sstream>

using namespace orchestrator::model;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

namespace {

// Builds one part with every attribute given. Empty strings stand for attributes the writer should
// leave out. The data is held in a stringstream.
std::shared_ptr<HttpContent> part(const char* disposition, const char* name, const char* fileName,
                                  const char* contentType, const char* data)
{
    auto content = std::make_shared<HttpContent>();
    content->setContentDisposition(to_string_t(disposition));
    content->setName(to_string_t(name));
    content->setFileName(to_string_t(fileName));
    content->setContentType(to_string_t(contentType));
    content->setData(std::make_shared<std::stringstream>(data));
    return content;
}

// Replaces every "{b}" in the expected text with the form's boundary. Each search resumes at the
// spot where the last replacement began.
std::string withBoundary(std::string text, const std::string& boundary)
{
    for (auto at = text.find("{b}"); at != std::string::npos; at = text.find("{b}", at))
    {
        text.replace(at, 3, boundary);
    }
    return text;
}

// The canonical text of a version-4 UUID: 8-4-4-4-12 lower-case hex digits,
// version digit 4, variant digit 8, 9, a or b.
bool isUuid4(const std::string& text)
{
    // 36 characters: 32 hex digits and 4 dashes.
    if (text.size() != 36)
    {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // In the 8-4-4-4-12 layout the dashes fall at indices 8, 13, 18 and 23. Every other
        // position must be a lower-case hex digit.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (c == '-') || (!dash && !std::isxdigit(static_cast<unsigned char>(c))) ||
            (!dash && std::isupper(static_cast<unsigned char>(c))))
        {
            return false;
        }
    }
    // Index 14 is the first digit of the third group (the version) and index 19 the first of the
    // fourth (the variant).
    return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

// Captures everything a body writes, as raw bytes.
std::string written(IHttpBody& body)
{
    std::ostringstream out;
    body.writeTo(out);
    return out.str();
}

} // namespace

// An empty form still writes its closing delimiter. That makes 44 bytes: CRLF (2), "--" (2), a
// 36-character boundary, "--" (2) and CRLF (2).
TEST(MultipartTest, EmptyFormIsOnlyTheClosingDelimiter)
{
    MultipartFormData form;
    const std::string boundary = to_utf8string(form.getBoundary());
    const std::string bytes = written(form);
    EXPECT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes, "\r\n--" + boundary + "--\r\n");
}

TEST(MultipartTest, PartLayouts)
{
    struct Case
    {
        std::shared_ptr<HttpContent> content;
        const char* expected;  // the part as written, {b} standing for the boundary
    };
    // The rules traced here: name= is written only when the name is non-empty, filename= only when
    // the file name is, and the Content-Type line only when a type is given. A default part still
    // gets a Content-Disposition line with an empty value. The data follows the blank line with no
    // CRLF of its own; the next delimiter's leading CRLF ends it.
    const Case cases[] = {
        {part("form-data", "a", "", "", "x"), "\r\n--{b}\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx"},
        {part("form-data", "csr", "req.pem", "application/x-pem-file", "PEM"),
         "\r\n--{b}\r\nContent-Disposition: form-data; name=\"csr\"; filename=\"req.pem\"\r\n"
         "Content-Type: application/x-pem-file\r\n\r\nPEM"},
        {part("form-data", "", "", "", "x"), "\r\n--{b}\r\nContent-Disposition: form-data\r\n\r\nx"},
        {part("form-data", "e", "", "", ""), "\r\n--{b}\r\nContent-Disposition: form-data; name=\"e\"\r\n\r\n"},
        {std::make_shared<HttpContent>(), "\r\n--{b}\r\nContent-Disposition: \r\n\r\n"},
    };
    for (const auto& c : cases)
    {
        MultipartFormData form;
        form.add(c.content);
        const std::string boundary = to_utf8string(form.getBoundary());
        // Every form ends with the closing delimiter after its last part.
        const std::string expected = withBoundary(c.expected, boundary) + "\r\n--" + boundary + "--\r\n";
        EXPECT_EQ(written(form), expected) << c.expected;
    }
}

// Parts that share a name are all written, in the order they were added.
TEST(MultipartTest, TwoPartsUnderOneNameAreBothWritten)
{
    MultipartFormData form;
    auto first = part("form-data", "n", "", "", "1");
    auto second = part("form-data", "n", "", "", "22");
    form.add(first);
    form.add(second);
    const std::string b = to_utf8string(form.getBoundary());
    const std::string header = "Content-Disposition: form-data; name=\"n\"\r\n\r\n";
    EXPECT_EQ(written(form), "\r\n--" + b + "\r\n" + header + "1" + "\r\n--" + b + "\r\n" + header + "22" + "\r\n--" + b +
                                 "--\r\n");
    // A lookup by name returns the part added last, and an unknown name gives a null pointer.
    EXPECT_EQ(form.getContent(U("n")), second);
    EXPECT_TRUE(form.hasContent(U("n")));
    EXPECT_FALSE(form.hasContent(U("m")));
    EXPECT_FALSE(form.getContent(U("m")));
    // Writing again gives the same bytes: each part's data is read from its start.
    EXPECT_EQ(written(form), written(form));
}

// 64 forms built one after another must all differ in boundary, and each must be a canonical
// version-4 UUID.
TEST(MultipartTest, BoundaryIsFreshVersion4Uuid)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        const std::string boundary = to_utf8string(MultipartFormData().getBoundary());
        EXPECT_EQ(boundary.size(), 36u);
        EXPECT_TRUE(isUuid4(boundary)) << boundary;
        seen.insert(boundary);
    }
    EXPECT_EQ(seen.size(), 64u);
    // These two checks test the checker itself. The first has version digit 1, the second
    // upper-case hex.
    EXPECT_FALSE(isUuid4("123e4567-e89b-12d3-a456-426614174000")) << "version 1";
    EXPECT_FALSE(isUuid4("123E4567-E89B-42D3-A456-426614174000")) << "upper case";
}

// Serialisation is compact, with no spaces, and its text is encoded as UTF-8.
TEST(MultipartTest, JsonBodyIsCompactUtf8)
{
    web::json::value value = web::json::value::object();
    value[U("a")] = web::json::value::number(1);
    JsonBody compact(value);
    EXPECT_EQ(written(compact), "{\"a\":1}");

    web::json::value text = web::json::value::object();
    text[U("name")] = web::json::value::string(U("Ren\u00e9e"));
    JsonBody utf8(text);
    // The é becomes its two UTF-8 bytes. The literal is split after \xA9 so that the hex escape
    // does not swallow the following 'e'.
    EXPECT_EQ(written(utf8), "{\"name\":\"Ren\xC3\xA9" "e\"}");
}
