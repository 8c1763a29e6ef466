#pragma once

#include "HttpContent.h"
#include "IHttpBody.h"

#include <map>
#include <memory>
#include <vector>

namespace orchestrator {
namespace model {

// A multipart/form-data body with a random version-4 UUID as its boundary.
class MultipartFormData : public IHttpBody
{
public:
    MultipartFormData();
    ~MultipartFormData() override = default;

    void writeTo(std::ostream& stream) override;

    // Every part added is written; the lookup keeps the last one per name.
    virtual void add(const std::shared_ptr<HttpContent>& content);
    virtual utility::string_t getBoundary() const;
    virtual std::shared_ptr<HttpContent> getContent(const utility::string_t& name) const;
    virtual bool hasContent(const utility::string_t& name) const;

private:
    void writePart(std::ostream& stream, HttpContent& part) const;

    std::vector<std::shared_ptr<HttpContent>> m_Contents;
    utility::string_t m_Boundary;
    std::map<utility::string_t, std::shared_ptr<HttpContent>> m_ContentLookup;
};

} // namespace model
} // namespace orchestrator
