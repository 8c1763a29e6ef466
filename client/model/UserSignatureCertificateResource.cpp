/*
 * Implements the conversions and accessors of a signature certificate resource with two string
 * fields, certificate and uid. The conversions hand the object to the ModelBase helpers that walk
 * forEachField; the accessors read or write each ModelField's value and isSet flag.
 */
#include "UserSignatureCertificateResource.h"

namespace orchestrator {
namespace model {

// No checks: validate accepts the object in any state.
void UserSignatureCertificateResource::validate() {}

web::json::value UserSignatureCertificateResource::toJson() const { return fieldsToJson(*this); }

bool UserSignatureCertificateResource::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

void UserSignatureCertificateResource::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool UserSignatureCertificateResource::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

utility::string_t UserSignatureCertificateResource::getCertificate() const { return m_Certificate.value; }
void UserSignatureCertificateResource::setCertificate(const utility::string_t& value) { m_Certificate.set(value); }
bool UserSignatureCertificateResource::certificateIsSet() const { return m_Certificate.isSet; }

// Returns the stored uid even when it was never set; uidIsSet tells that case from an empty
// string.
utility::string_t UserSignatureCertificateResource::getUid() const { return m_Uid.value; }
void UserSignatureCertificateResource::setUid(const utility::string_t& value) { m_Uid.set(value); }
bool UserSignatureCertificateResource::uidIsSet() const { return m_Uid.isSet; }

} // namespace model
} // namespace orchestrator
