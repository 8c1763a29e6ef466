/*
 * Builds a multipart/form-data body. Parts are kept in the order they were added and indexed by
 * name for lookup. writeTo streams each part as a boundary line, a Content-Disposition header, an
 * optional Content-Type header, a blank line and the raw data, then writes the closing delimiter.
 * The boundary is fixed in the constructor, so every write of one object uses the same boundary.
 */
#include "MultipartFormData.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cpprest/asyncrt_utils.h>

namespace orchestrator {
namespace model {

namespace {

// Multipart framing separates header lines and boundaries with CRLF, not a bare newline.
const char* const kCrLf = "\r\n";

utility::string_t newBoundary()
{
    // The generator draws from the operating system's cryptographic source
    // and throws when that source fails.
    boost::uuids::random_generator generator;
    return utility::conversions::to_string_t(boost::uuids::to_string(generator()));
}

// A part without a data stream is written as a part with empty data.
std::vector<char> readAll(const std::shared_ptr<std::istream>& data)
{
    std::vector<char> bytes;
    if (!data)
    {
        return bytes;
    }
    // clear resets eof and fail flags left by an earlier read, so seeking works and the same body
    // can be written more than once. Data is always read from the start, whatever the stream's
    // prior position.
    data->clear();
    data->seekg(0, std::ios::end);
    const std::streamoff size = data->tellg();
    data->seekg(0, std::ios::beg);
    // tellg gives -1 when the stream cannot report a position, which is treated like empty data.
    if (size <= 0)
    {
        return bytes;
    }
    bytes.resize(static_cast<size_t>(size));
    data->read(bytes.data(), size);
    // The buffer shrinks to what was actually read when the stream delivers fewer bytes than tellg
    // promised.
    bytes.resize(static_cast<size_t>(data->gcount()));
    return bytes;
}

} // namespace

MultipartFormData::MultipartFormData() : m_Boundary(newBoundary()) {}

void MultipartFormData::add(const std::shared_ptr<HttpContent>& content)
{
    if (!content)
    {
        return;
    }
    m_Contents.push_back(content);
    m_ContentLookup[content->getName()] = content;
}

utility::string_t MultipartFormData::getBoundary() const { return m_Boundary; }

std::shared_ptr<HttpContent> MultipartFormData::getContent(const utility::string_t& name) const
{
    auto found = m_ContentLookup.find(name);
    return found == m_ContentLookup.end() ? nullptr : found->second;
}

bool MultipartFormData::hasContent(const utility::string_t& name) const
{
    return m_ContentLookup.find(name) != m_ContentLookup.end();
}

void MultipartFormData::writePart(std::ostream& stream, HttpContent& part) const
{
    using utility::conversions::to_utf8string;

    // A part named "city" with no file name or type is written as CRLF, "--" plus the boundary,
    // CRLF, "Content-Disposition: " plus the part's disposition, then "; name=\"city\"", CRLF,
    // CRLF, and its data.
    stream << kCrLf << "--" << to_utf8string(m_Boundary) << kCrLf;
    stream << "Content-Disposition: " << to_utf8string(part.getContentDisposition());
    if (!part.getName().empty())
    {
        stream << "; name=\"" << to_utf8string(part.getName()) << "\"";
    }
    if (!part.getFileName().empty())
    {
        stream << "; filename=\"" << to_utf8string(part.getFileName()) << "\"";
    }
    stream << kCrLf;
    if (!part.getContentType().empty())
    {
        stream << "Content-Type: " << to_utf8string(part.getContentType()) << kCrLf;
    }
    stream << kCrLf;
    const std::vector<char> data = readAll(part.getData());
    stream.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void MultipartFormData::writeTo(std::ostream& stream)
{
    for (const auto& part : m_Contents)
    {
        writePart(stream, *part);
    }
    // The final delimiter is the boundary with "--" on both sides. It ends the body.
    stream << kCrLf << "--" << utility::conversions::to_utf8string(m_Boundary) << "--" << kCrLf;
}

} // namespace model
} // namespace orchestrator
