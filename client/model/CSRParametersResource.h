#pragma once

#include "ModelBase.h"

#include <cpprest/details/basic_types.h>

#include <memory>

namespace orchestrator {
namespace model {

// The key alias and subject name for a user's certificate request.
class CSRParametersResource : public ModelBase
{
public:
    CSRParametersResource() = default;
    ~CSRParametersResource() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    utility::string_t getAlias() const;
    void setAlias(const utility::string_t& value);
    bool aliasIsSet() const;

    utility::string_t getDn() const;
    void setDn(const utility::string_t& value);
    bool dnIsSet() const;

private:
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        visit(_XPLATSTR("alias"), self.m_Alias);
        visit(_XPLATSTR("dn"), self.m_Dn);
    }

    ModelField<utility::string_t> m_Alias;
    ModelField<utility::string_t> m_Dn;
};

} // namespace model
} // namespace orchestrator
