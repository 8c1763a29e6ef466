// Request bodies: the multipart wire format, its boundary, and JSON bodies.
#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "JsonBody.h"
#include "MultipartFormData.h"


#include <regex>
#include <set>
#include <sstream>

using namespace orchestrator::model;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

namespace {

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

std::string written(IHttpBody& body)
{
    std::ostringstream out;
    body.writeTo(out);
    return out.str();
}

} // namespace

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
        const std::string expected =
            std::regex_replace(std::string(c.expected), std::regex("\\{b\\}"), boundary) + "\r\n--" + boundary + "--\r\n";
        EXPECT_EQ(written(form), expected) << c.expected;
    }
}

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
    EXPECT_EQ(form.getContent(U("n")), second);
    EXPECT_TRUE(form.hasContent(U("n")));
    EXPECT_FALSE(form.hasContent(U("m")));
    EXPECT_FALSE(form.getContent(U("m")));
    // Writing again gives the same bytes: each part's data is read from its start.
    EXPECT_EQ(written(form), written(form));
}

TEST(MultipartTest, BoundaryIsFreshVersion4Uuid)
{
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        const std::string boundary = to_utf8string(MultipartFormData().getBoundary());
        EXPECT_EQ(boundary.size(), 36u);
        EXPECT_TRUE(std::regex_match(boundary, uuid4)) << boundary;
        seen.insert(boundary);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(MultipartTest, JsonBodyIsCompactUtf8)
{
    web::json::value value = web::json::value::object();
    value[U("a")] = web::json::value::number(1);
    JsonBody compact(value);
    EXPECT_EQ(written(compact), "{\"a\":1}");

    web::json::value text = web::json::value::object();
    text[U("name")] = web::json::value::string(U("Ren\u00e9e"));
    JsonBody utf8(text);
    EXPECT_EQ(written(utf8), "{\"name\":\"Ren\xC3\xA9" "e\"}");
}
