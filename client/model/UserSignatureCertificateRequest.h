/*
 * Declares the request model with three string fields, each a ModelField behind a get, set and
 * IsSet accessor. forEachField pairs each field with its JSON key (certificate, email, userUid),
 * and ModelBase, a friend, walks that list for every JSON and multipart conversion, so each key's
 * spelling here is what goes on the wire.
 */
#pragma once

#include "ModelBase.h"

#include <cpprest/details/basic_types.h>

#include <memory>

namespace orchestrator {
namespace model {

// A certificate request uploaded for a user.
class UserSignatureCertificateRequest : public ModelBase
{
public:
    UserSignatureCertificateRequest() = default;
    ~UserSignatureCertificateRequest() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    utility::string_t getCertificate() const;
    void setCertificate(const utility::string_t& value);
    bool certificateIsSet() const;

    utility::string_t getEmail() const;
    void setEmail(const utility::string_t& value);
    bool emailIsSet() const;

    utility::string_t getUserUid() const;
    void setUserUid(const utility::string_t& value);
    bool userUidIsSet() const;

private:
    // Gives ModelBase's helpers access to the private forEachField and fields.
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        visit(_XPLATSTR("certificate"), self.m_Certificate);
        visit(_XPLATSTR("email"), self.m_Email);
        // This key is userUid, unlike the uid key that UserSignatureCertificateResource uses for
        // its user id.
        visit(_XPLATSTR("userUid"), self.m_UserUid);
    }

    ModelField<utility::string_t> m_Certificate;
    ModelField<utility::string_t> m_Email;
    ModelField<utility::string_t> m_UserUid;
};

} // namespace model
} // namespace orchestrator
