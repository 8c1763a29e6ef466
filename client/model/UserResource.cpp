/*
 * Implements UserResource's conversions and accessors. Each conversion passes the object to a
 * ModelBase helper (fieldsToJson, fieldsFromJson, fieldsToMultipart, fieldsFromMultipart), which
 * reaches the ten fields through forEachField, so the keys and their order are kept only in the
 * header. Every getter returns its field's stored value, every setter goes through the field's
 * set, and every IsSet accessor reports the field's isSet flag.
 */
#include "UserResource.h"

namespace orchestrator {
namespace model {

// validate makes no checks, so it leaves the object as it is whatever fields are set.
void UserResource::validate() {}

web::json::value UserResource::toJson() const { return fieldsToJson(*this); }

// The bool comes straight from fieldsFromJson; this method adds no test of its own.
bool UserResource::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

void UserResource::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool UserResource::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// The getter returns the stored value even when the field was never set, so false alone does not
// tell an unset flag from a false one; downloadedDesktopApplicationIsSet tells them apart.
bool UserResource::getDownloadedDesktopApplication() const { return m_DownloadedDesktopApplication.value; }
void UserResource::setDownloadedDesktopApplication(bool value) { m_DownloadedDesktopApplication.set(value); }
bool UserResource::downloadedDesktopApplicationIsSet() const { return m_DownloadedDesktopApplication.isSet; }

utility::string_t UserResource::getEmail() const { return m_Email.value; }
void UserResource::setEmail(const utility::string_t& value) { m_Email.set(value); }
bool UserResource::emailIsSet() const { return m_Email.isSet; }

bool UserResource::getEnabled() const { return m_Enabled.value; }
void UserResource::setEnabled(bool value) { m_Enabled.set(value); }
bool UserResource::enabledIsSet() const { return m_Enabled.isSet; }

utility::string_t UserResource::getName() const { return m_Name.value; }
void UserResource::setName(const utility::string_t& value) { m_Name.set(value); }
bool UserResource::nameIsSet() const { return m_Name.isSet; }

// Returns a copy of the shared pointer, so the caller and this object point to the same
// OrganisationResource, and a change made through either is seen by both.
std::shared_ptr<OrganisationResource> UserResource::getOrganisation() const { return m_Organisation.value; }
void UserResource::setOrganisation(const std::shared_ptr<OrganisationResource>& value) { m_Organisation.set(value); }
bool UserResource::organisationIsSet() const { return m_Organisation.isSet; }

bool UserResource::getReadInstructions() const { return m_ReadInstructions.value; }
void UserResource::setReadInstructions(bool value) { m_ReadInstructions.set(value); }
bool UserResource::readInstructionsIsSet() const { return m_ReadInstructions.isSet; }

std::shared_ptr<RoleResource> UserResource::getRole() const { return m_Role.value; }
void UserResource::setRole(const std::shared_ptr<RoleResource>& value) { m_Role.set(value); }
bool UserResource::roleIsSet() const { return m_Role.isSet; }

bool UserResource::getSignedDocument() const { return m_SignedDocument.value; }
void UserResource::setSignedDocument(bool value) { m_SignedDocument.set(value); }
bool UserResource::signedDocumentIsSet() const { return m_SignedDocument.isSet; }

utility::string_t UserResource::getTelephone() const { return m_Telephone.value; }
void UserResource::setTelephone(const utility::string_t& value) { m_Telephone.set(value); }
bool UserResource::telephoneIsSet() const { return m_Telephone.isSet; }

utility::string_t UserResource::getUid() const { return m_Uid.value; }
void UserResource::setUid(const utility::string_t& value) { m_Uid.set(value); }
bool UserResource::uidIsSet() const { return m_Uid.isSet; }

} // namespace model
} // namespace orchestrator
