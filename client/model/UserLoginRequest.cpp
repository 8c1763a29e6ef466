/*
 * Implements the login request model by passing *this to the ModelBase field-list helpers. Its
 * four fields are all strings, so each one converts to a JSON string or a plain form part. The
 * accessors copy values in and out and mark fields set.
 */
#include "UserLoginRequest.h"

namespace orchestrator {
namespace model {

// No checks are made, so missing fields are not reported here.
void UserLoginRequest::validate() {}

web::json::value UserLoginRequest::toJson() const { return fieldsToJson(*this); }

bool UserLoginRequest::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

void UserLoginRequest::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool UserLoginRequest::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// Returns an empty string when never set.
utility::string_t UserLoginRequest::getAuthenticatorData() const { return m_AuthenticatorData.value; }
void UserLoginRequest::setAuthenticatorData(const utility::string_t& value) { m_AuthenticatorData.set(value); }
bool UserLoginRequest::authenticatorDataIsSet() const { return m_AuthenticatorData.isSet; }

// The field is a plain string, so it is written as a JSON string value, not as a nested object.
utility::string_t UserLoginRequest::getClientDataJSON() const { return m_ClientDataJSON.value; }
void UserLoginRequest::setClientDataJSON(const utility::string_t& value) { m_ClientDataJSON.set(value); }
bool UserLoginRequest::clientDataJSONIsSet() const { return m_ClientDataJSON.isSet; }

utility::string_t UserLoginRequest::getCredentialId() const { return m_CredentialId.value; }
void UserLoginRequest::setCredentialId(const utility::string_t& value) { m_CredentialId.set(value); }
bool UserLoginRequest::credentialIdIsSet() const { return m_CredentialId.isSet; }

utility::string_t UserLoginRequest::getSignature() const { return m_Signature.value; }
void UserLoginRequest::setSignature(const utility::string_t& value) { m_Signature.set(value); }
bool UserLoginRequest::signatureIsSet() const { return m_Signature.isSet; }

} // namespace model
} // namespace orchestrator
