/*
 * Implements the login parameter model. Each of the four conversions passes the whole object to a
 * ModelBase helper that walks the field list in forEachField, so no key is named here. Every field
 * then has a getter, a setter that goes through ModelField::set, and an IsSet query that reports
 * the field's isSet flag. The two boolean fields and the credential list use their own value
 * types; every other field is text.
 */
#include "FIDO2ParametersResource.h"

namespace orchestrator {
namespace model {

// validate does nothing for this model.
void FIDO2ParametersResource::validate() {}

web::json::value FIDO2ParametersResource::toJson() const { return fieldsToJson(*this); }

// Passes on the helper's boolean result unchanged.
bool FIDO2ParametersResource::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

// The prefix goes to the helper exactly as the caller gave it.
void FIDO2ParametersResource::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool FIDO2ParametersResource::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// Text getters return a copy, so changing the result leaves the model as it was.
utility::string_t FIDO2ParametersResource::getAttestation() const { return m_Attestation.value; }
void FIDO2ParametersResource::setAttestation(const utility::string_t& value) { m_Attestation.set(value); }
bool FIDO2ParametersResource::attestationIsSet() const { return m_Attestation.isSet; }

utility::string_t FIDO2ParametersResource::getAuthenticator() const { return m_Authenticator.value; }
void FIDO2ParametersResource::setAuthenticator(const utility::string_t& value) { m_Authenticator.set(value); }
bool FIDO2ParametersResource::authenticatorIsSet() const { return m_Authenticator.isSet; }

utility::string_t FIDO2ParametersResource::getChallenge() const { return m_Challenge.value; }
void FIDO2ParametersResource::setChallenge(const utility::string_t& value) { m_Challenge.set(value); }
bool FIDO2ParametersResource::challengeIsSet() const { return m_Challenge.isSet; }

// This overload hands out the stored list itself, so callers can add credentials in place; such
// edits do not go through set.
std::vector<utility::string_t>& FIDO2ParametersResource::getCredentials() { return m_Credentials.value; }
// Read-only view of the same list, for const objects.
const std::vector<utility::string_t>& FIDO2ParametersResource::getCredentials() const { return m_Credentials.value; }
// Replaces the whole list with a copy of value.
void FIDO2ParametersResource::setCredentials(const std::vector<utility::string_t>& value) { m_Credentials.set(value); }
bool FIDO2ParametersResource::credentialsIsSet() const { return m_Credentials.isSet; }

utility::string_t FIDO2ParametersResource::getOrigin() const { return m_Origin.value; }
void FIDO2ParametersResource::setOrigin(const utility::string_t& value) { m_Origin.set(value); }
bool FIDO2ParametersResource::originIsSet() const { return m_Origin.isSet; }

// Returns the stored flag whether or not it was ever set; rkIsSet tells the two cases apart.
bool FIDO2ParametersResource::getRk() const { return m_Rk.value; }
void FIDO2ParametersResource::setRk(bool value) { m_Rk.set(value); }
bool FIDO2ParametersResource::rkIsSet() const { return m_Rk.isSet; }

utility::string_t FIDO2ParametersResource::getRpId() const { return m_RpId.value; }
void FIDO2ParametersResource::setRpId(const utility::string_t& value) { m_RpId.set(value); }
bool FIDO2ParametersResource::rpIdIsSet() const { return m_RpId.isSet; }

utility::string_t FIDO2ParametersResource::getRpName() const { return m_RpName.value; }
void FIDO2ParametersResource::setRpName(const utility::string_t& value) { m_RpName.set(value); }
bool FIDO2ParametersResource::rpNameIsSet() const { return m_RpName.isSet; }

// The token is kept as plain text like the other strings; nothing here encodes or checks it.
utility::string_t FIDO2ParametersResource::getToken() const { return m_Token.value; }
void FIDO2ParametersResource::setToken(const utility::string_t& value) { m_Token.set(value); }
bool FIDO2ParametersResource::tokenIsSet() const { return m_Token.isSet; }

utility::string_t FIDO2ParametersResource::getUserDisplayName() const { return m_UserDisplayName.value; }
void FIDO2ParametersResource::setUserDisplayName(const utility::string_t& value) { m_UserDisplayName.set(value); }
bool FIDO2ParametersResource::userDisplayNameIsSet() const { return m_UserDisplayName.isSet; }

utility::string_t FIDO2ParametersResource::getUserId() const { return m_UserId.value; }
void FIDO2ParametersResource::setUserId(const utility::string_t& value) { m_UserId.set(value); }
bool FIDO2ParametersResource::userIdIsSet() const { return m_UserId.isSet; }

utility::string_t FIDO2ParametersResource::getUserName() const { return m_UserName.value; }
void FIDO2ParametersResource::setUserName(const utility::string_t& value) { m_UserName.set(value); }
bool FIDO2ParametersResource::userNameIsSet() const { return m_UserName.isSet; }

// As with getRk, a false here may only mean the field was never set; check uvIsSet.
bool FIDO2ParametersResource::getUv() const { return m_Uv.value; }
void FIDO2ParametersResource::setUv(bool value) { m_Uv.set(value); }
bool FIDO2ParametersResource::uvIsSet() const { return m_Uv.isSet; }

} // namespace model
} // namespace orchestrator
