/*
 * Implements one multipart part: plain getters and setters for its header values and its shared
 * data stream, and writeTo, which copies that stream's bytes into an output stream.
 */
#include "HttpContent.h"

#include <algorithm>
#include <iterator>

namespace orchestrator {
namespace model {

utility::string_t HttpContent::getContentDisposition() const { return m_ContentDisposition; }
void HttpContent::setContentDisposition(const utility::string_t& value) { m_ContentDisposition = value; }

utility::string_t HttpContent::getName() const { return m_Name; }
void HttpContent::setName(const utility::string_t& value) { m_Name = value; }

utility::string_t HttpContent::getFileName() const { return m_FileName; }
void HttpContent::setFileName(const utility::string_t& value) { m_FileName = value; }

utility::string_t HttpContent::getContentType() const { return m_ContentType; }
void HttpContent::setContentType(const utility::string_t& value) { m_ContentType = value; }

std::shared_ptr<std::istream> HttpContent::getData() const { return m_Data; }
void HttpContent::setData(const std::shared_ptr<std::istream>& value) { m_Data = value; }

void HttpContent::writeTo(std::ostream& stream)
{
    if (!m_Data)
    {
        return;
    }
    // Drops any error or end-of-stream state left by an earlier read, with which the seek would
    // not move.
    m_Data->clear();
    // Rewinding lets repeated writes send the whole content; since the stream is shared, this also
    // moves the position that other holders of it see.
    m_Data->seekg(0, std::ios::beg);
    std::copy(std::istreambuf_iterator<char>(*m_Data), std::istreambuf_iterator<char>(),
              std::ostreambuf_iterator<char>(stream));
}

} // namespace model
} // namespace orchestrator
