/*
 * Implements the conversions and accessors of a certificate request with three string fields:
 * certificate, email and user uid. The four conversions pass the object to ModelBase helpers,
 * which reach the fields through the header's forEachField, and the accessors read or write each
 * ModelField's value and isSet flag.
 */
#include "UserSignatureCertificateRequest.h"

namespace orchestrator {
namespace model {

// validate makes no checks, so a request with none of its fields set is not rejected here.
void UserSignatureCertificateRequest::validate() {}

web::json::value UserSignatureCertificateRequest::toJson() const { return fieldsToJson(*this); }

bool UserSignatureCertificateRequest::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

void UserSignatureCertificateRequest::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool UserSignatureCertificateRequest::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// Returns the stored string whether or not it was set; certificateIsSet tells an unset field from
// an empty string.
utility::string_t UserSignatureCertificateRequest::getCertificate() const { return m_Certificate.value; }
void UserSignatureCertificateRequest::setCertificate(const utility::string_t& value) { m_Certificate.set(value); }
bool UserSignatureCertificateRequest::certificateIsSet() const { return m_Certificate.isSet; }

utility::string_t UserSignatureCertificateRequest::getEmail() const { return m_Email.value; }
void UserSignatureCertificateRequest::setEmail(const utility::string_t& value) { m_Email.set(value); }
bool UserSignatureCertificateRequest::emailIsSet() const { return m_Email.isSet; }

utility::string_t UserSignatureCertificateRequest::getUserUid() const { return m_UserUid.value; }
void UserSignatureCertificateRequest::setUserUid(const utility::string_t& value) { m_UserUid.set(value); }
bool UserSignatureCertificateRequest::userUidIsSet() const { return m_UserUid.isSet; }

} // namespace model
} // namespace orchestrator
