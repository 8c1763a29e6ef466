/*
 * Implements the login answer model: the conversions delegate to the ModelBase helpers over the
 * fields listed in forEachField, and each accessor works on one ModelField member.
 */
#include "LoginResource.h"

namespace orchestrator {
namespace model {

// validate does nothing for this model.
void LoginResource::validate() {}

web::json::value LoginResource::toJson() const { return fieldsToJson(*this); }

bool LoginResource::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

void LoginResource::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool LoginResource::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// The non-const overload returns the stored authority list by reference; editing it changes the
// model without a call to setAuthorities.
std::vector<utility::string_t>& LoginResource::getAuthorities() { return m_Authorities.value; }
const std::vector<utility::string_t>& LoginResource::getAuthorities() const { return m_Authorities.value; }
// Replaces any earlier list rather than adding to it.
void LoginResource::setAuthorities(const std::vector<utility::string_t>& value) { m_Authorities.set(value); }
bool LoginResource::authoritiesIsSet() const { return m_Authorities.isSet; }

utility::string_t LoginResource::getEmail() const { return m_Email.value; }
void LoginResource::setEmail(const utility::string_t& value) { m_Email.set(value); }
bool LoginResource::emailIsSet() const { return m_Email.isSet; }

utility::string_t LoginResource::getName() const { return m_Name.value; }
void LoginResource::setName(const utility::string_t& value) { m_Name.set(value); }
bool LoginResource::nameIsSet() const { return m_Name.isSet; }

// Returns a copy of the stored token; whether one was set is known only from tokenIsSet.
utility::string_t LoginResource::getToken() const { return m_Token.value; }
void LoginResource::setToken(const utility::string_t& value) { m_Token.set(value); }
bool LoginResource::tokenIsSet() const { return m_Token.isSet; }

utility::string_t LoginResource::getUid() const { return m_Uid.value; }
void LoginResource::setUid(const utility::string_t& value) { m_Uid.set(value); }
bool LoginResource::uidIsSet() const { return m_Uid.isSet; }

} // namespace model
} // namespace orchestrator
