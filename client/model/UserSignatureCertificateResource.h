/*
 * Declares the certificate resource model with two string fields, each a ModelField behind a get,
 * set and IsSet accessor. forEachField pairs them with the JSON keys certificate and uid, and
 * ModelBase, a friend, walks that list for every JSON and multipart conversion.
 */
#pragma once

#include "ModelBase.h"

#include <cpprest/details/basic_types.h>

#include <memory>

namespace orchestrator {
namespace model {

// A user's signature certificate as the server holds it.
class UserSignatureCertificateResource : public ModelBase
{
public:
    UserSignatureCertificateResource() = default;
    ~UserSignatureCertificateResource() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    utility::string_t getCertificate() const;
    void setCertificate(const utility::string_t& value);
    bool certificateIsSet() const;

    utility::string_t getUid() const;
    void setUid(const utility::string_t& value);
    bool uidIsSet() const;

private:
    // Needed so that ModelBase's conversion helpers can call the private forEachField.
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        // The conversions look fields up by this key text, so a change in spelling changes which
        // JSON key fills the field.
        visit(_XPLATSTR("certificate"), self.m_Certificate);
        visit(_XPLATSTR("uid"), self.m_Uid);
    }

    ModelField<utility::string_t> m_Certificate;
    ModelField<utility::string_t> m_Uid;
};

} // namespace model
} // namespace orchestrator
