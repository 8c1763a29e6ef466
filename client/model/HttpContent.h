#pragma once

#include <cpprest/details/basic_types.h>

#include <istream>
#include <memory>
#include <ostream>

namespace orchestrator {
namespace model {

// One named part of a multipart form.
class HttpContent
{
public:
    HttpContent() = default;
    virtual ~HttpContent() = default;

    virtual utility::string_t getContentDisposition() const;
    virtual void setContentDisposition(const utility::string_t& value);

    virtual utility::string_t getName() const;
    virtual void setName(const utility::string_t& value);

    virtual utility::string_t getFileName() const;
    virtual void setFileName(const utility::string_t& value);

    virtual utility::string_t getContentType() const;
    virtual void setContentType(const utility::string_t& value);

    virtual std::shared_ptr<std::istream> getData() const;
    virtual void setData(const std::shared_ptr<std::istream>& value);

    // Copies the whole data stream from its start; a part without data writes nothing.
    virtual void writeTo(std::ostream& stream);

private:
    utility::string_t m_ContentDisposition;
    utility::string_t m_Name;
    utility::string_t m_FileName;
    utility::string_t m_ContentType;
    std::shared_ptr<std::istream> m_Data;
};

} // namespace model
} // namespace orchestrator
