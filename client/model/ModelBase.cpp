/*
 * Implements the value conversions that the models share. Each type the models use (text, bool,
 * 32- and 64-bit integers, lists of text) has a toJson and fromJson overload, a makeContent
 * overload that writes it as a UTF-8 multipart part, and a readContent overload that reads such a
 * part back. Reads report success as a bool. Every stream read here is rewound first, and base64
 * text comes from a local encoder.
 */
#include "ModelBase.h"

#include <cmath>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>

namespace orchestrator {
namespace model {

namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

// Uses the classic locale so a user locale's digit grouping cannot change the result. For bool,
// without boolalpha, only 0 or 1 is accepted, matching what makeContent writes; an int32 text such
// as 3000000000 is out of range and fails.
template <typename T>
bool extractFromText(const utility::string_t& text, T& value)
{
    utility::istringstream_t stream(text);
    stream.imbue(std::locale::classic());
    stream >> value;
    return !stream.fail();
}

// Rewinds so each call returns the whole stream, not just what an earlier read left; clear drops a
// failure state with which seekg would not move.
std::string readStream(std::istream& stream)
{
    stream.clear();
    stream.seekg(0, std::ios::beg);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Standard base64 with '=' padding: "M" gives "TQ==" and "Ma" gives "TWE=". The reservation is the
// exact output size, e.g. 5 bytes reserve (5+2)/3*4 = 8.
std::string base64Encode(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Testing i + 2 < size avoids the unsigned wrap that size - 2 would give for inputs under two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3)
    {
        // Each byte goes through unsigned char so values above 0x7F are not sign-extended into the
        // group.
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[group >> 18 & 0x3F];
        out += alphabet[group >> 12 & 0x3F];
        out += alphabet[group >> 6 & 0x3F];
        out += alphabet[group & 0x3F];
    }
    const size_t rest = bytes.size() - i;
    if (rest == 0)
    {
        return out;
    }
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2)
    {
        group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    }
    out += alphabet[group >> 18 & 0x3F];
    out += alphabet[group >> 12 & 0x3F];
    out += rest == 2 ? alphabet[group >> 6 & 0x3F] : '=';
    out += '=';
    return out;
}

} // namespace

bool ModelBase::isSet() const { return m_IsSet; }

web::json::value ModelBase::toJson(const utility::string_t& value) { return web::json::value::string(value); }

web::json::value ModelBase::toJson(bool value) { return web::json::value::boolean(value); }

web::json::value ModelBase::toJson(int32_t value) { return web::json::value::number(value); }

web::json::value ModelBase::toJson(int64_t value) { return web::json::value::number(value); }

web::json::value ModelBase::toJson(const std::vector<utility::string_t>& value)
{
    web::json::value array = web::json::value::array(value.size());
    for (size_t i = 0; i < value.size(); ++i)
    {
        array[i] = toJson(value[i]);
    }
    return array;
}

bool ModelBase::fromJson(const web::json::value& json, utility::string_t& value)
{
    value = json.is_string() ? json.as_string() : utility::string_t();
    return json.is_string();
}

bool ModelBase::fromJson(const web::json::value& json, bool& value)
{
    value = json.is_boolean() && json.as_bool();
    return json.is_boolean();
}

// Only a number that fits int32 succeeds; 3.5 or 3000000000 leaves 0 and returns false.
bool ModelBase::fromJson(const web::json::value& json, int32_t& value)
{
    const bool ok = json.is_number() && json.as_number().is_int32();
    value = ok ? json.as_number().to_int32() : 0;
    return ok;
}

bool ModelBase::fromJson(const web::json::value& json, int64_t& value)
{
    value = 0;
    if (!json.is_number())
    {
        return false;
    }
    if (json.as_number().is_int64())
    {
        value = json.as_number().to_int64();
        return true;
    }
    // A fraction or exponent is cut toward zero; a number outside the 64-bit
    // range has no such value and fails instead of overflowing.
    const double number = json.as_double();
    // -2^63 is the smallest int64 and is exact as a double, so it passes; 2^63 is one past the
    // largest, so it is the exclusive bound. NaN and infinities fail through isfinite.
    if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
    {
        return false;
    }
    value = static_cast<int64_t>(number);
    return true;
}

bool ModelBase::fromJson(const web::json::value& json, std::vector<utility::string_t>& value)
{
    if (!json.is_array())
    {
        return false;
    }
    bool ok = true;
    for (const auto& element : json.as_array())
    {
        utility::string_t text;
        // fromJson comes before && ok so later elements are still converted after a failure; a
        // non-string element is appended as empty text and makes the result false, while entries
        // already in value are kept.
        ok = fromJson(element, text) && ok;
        value.push_back(text);
    }
    return ok;
}

// Each part built here is form-data and owns an in-memory stream of its bytes; bytes is taken by
// value and moved in.
std::shared_ptr<HttpContent> ModelBase::makeContentFromUtf8(const utility::string_t& name, std::string bytes,
                                                            const utility::string_t& contentType)
{
    auto content = std::make_shared<HttpContent>();
    content->setName(name);
    content->setContentDisposition(U("form-data"));
    content->setContentType(contentType);
    content->setData(std::make_shared<std::stringstream>(std::move(bytes)));
    return content;
}

std::shared_ptr<HttpContent> ModelBase::makeContent(const utility::string_t& name, const utility::string_t& value,
                                                    const utility::string_t& contentType)
{
    return makeContentFromUtf8(name, to_utf8string(value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::makeContent(const utility::string_t& name, bool value,
                                                    const utility::string_t& contentType)
{
    // Written as 1 or 0 so that parseText's integer-form bool read accepts it back.
    return makeContentFromUtf8(name, value ? "1" : "0", contentType);
}

std::shared_ptr<HttpContent> ModelBase::makeContent(const utility::string_t& name, int32_t value,
                                                    const utility::string_t& contentType)
{
    return makeContentFromUtf8(name, std::to_string(value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::makeContent(const utility::string_t& name, int64_t value,
                                                    const utility::string_t& contentType)
{
    return makeContentFromUtf8(name, std::to_string(value), contentType);
}

std::shared_ptr<HttpContent> ModelBase::makeContent(const utility::string_t& name,
                                                    const std::vector<utility::string_t>& value,
                                                    const utility::string_t& contentType)
{
    // A list becomes its JSON array text, the form that readContent parses back.
    return makeContentFromUtf8(name, to_utf8string(toJson(value).serialize()), contentType);
}

std::shared_ptr<HttpContent> ModelBase::makeContent(const utility::string_t& name,
                                                    const std::shared_ptr<HttpContent>& value)
{
    auto content = std::make_shared<HttpContent>();
    // A null source gives an empty part with no name and no stream; otherwise the new part takes
    // the given name but shares the source's stream, so reading either moves the same position.
    if (value)
    {
        content->setName(name);
        content->setContentDisposition(value->getContentDisposition());
        content->setContentType(value->getContentType());
        content->setData(value->getData());
        content->setFileName(value->getFileName());
    }
    return content;
}

// content is dereferenced, so it must not be null; the readContent overloads check that first. A
// part without a stream reads as empty.
std::string ModelBase::readUtf8(const std::shared_ptr<HttpContent>& content)
{
    const auto data = content->getData();
    return data ? readStream(*data) : std::string();
}

// Any non-null part succeeds, even one without data, which yields empty text.
bool ModelBase::readContent(const std::shared_ptr<HttpContent>& content, utility::string_t& value)
{
    if (!content)
    {
        return false;
    }
    value = to_string_t(readUtf8(content));
    return true;
}

bool ModelBase::readContent(const std::shared_ptr<HttpContent>& content, bool& value)
{
    return content && parseText(to_string_t(readUtf8(content)), value);
}

bool ModelBase::readContent(const std::shared_ptr<HttpContent>& content, int32_t& value)
{
    return content && parseText(to_string_t(readUtf8(content)), value);
}

bool ModelBase::readContent(const std::shared_ptr<HttpContent>& content, int64_t& value)
{
    return content && parseText(to_string_t(readUtf8(content)), value);
}

bool ModelBase::readContent(const std::shared_ptr<HttpContent>& content, std::vector<utility::string_t>& value)
{
    // Lists are written as JSON array text, so they are read back from it.
    if (!content)
    {
        return false;
    }
    std::error_code error;
    // Parse errors come back through error instead of an exception, so bad text just returns
    // false.
    const auto json = web::json::value::parse(to_string_t(readUtf8(content)), error);
    return !error && fromJson(json, value);
}

bool ModelBase::parseText(const utility::string_t& text, int32_t& value) { return extractFromText(text, value); }

bool ModelBase::parseText(const utility::string_t& text, int64_t& value) { return extractFromText(text, value); }

bool ModelBase::parseText(const utility::string_t& text, bool& value) { return extractFromText(text, value); }

// Encodes the UTF-8 bytes of the text, so a non-ASCII character adds more than one byte before
// encoding.
utility::string_t ModelBase::toBase64(const utility::string_t& value)
{
    return to_string_t(base64Encode(to_utf8string(value)));
}

// A null stream yields empty text; otherwise the stream is rewound and read to its end.
utility::string_t ModelBase::toBase64(const std::shared_ptr<std::istream>& value)
{
    return value ? to_string_t(base64Encode(readStream(*value))) : utility::string_t();
}

// Adds one dot unless the prefix is empty or already ends in one: "user" gives "user.", "user."
// stays as it is, and "" stays empty so top-level names get no leading dot.
utility::string_t ModelBase::partPrefix(const utility::string_t& namePrefix)
{
    if (namePrefix.empty() || namePrefix.back() == U('.'))
    {
        return namePrefix;
    }
    return namePrefix + U(".");
}

} // namespace model
} // namespace orchestrator
