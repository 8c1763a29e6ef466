/*
 * Implements the organisation model by passing *this to the ModelBase field-list helpers for each
 * of the four conversions. Each accessor reads or sets exactly one ModelField. A setter marks its
 * field set, after which toJson and toMultipart include it. None of the shown accessors clears a
 * set flag.
 */
#include "OrganisationResource.h"

namespace orchestrator {
namespace model {

// No checks are made, so any combination of set and unset fields is accepted.
void OrganisationResource::validate() {}

// Only set fields appear, under the keys listed in forEachField.
web::json::value OrganisationResource::toJson() const { return fieldsToJson(*this); }

// Absent or null keys leave fields as they were. The result is false if any present key held a
// value of the wrong kind.
bool OrganisationResource::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

// Each set field becomes one part named by the prefix and its key.
void OrganisationResource::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool OrganisationResource::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    // False when the form is null or when any present part could not be read.
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// Returns a copy of the stored string. This is empty when never set, so use address1IsSet to tell
// unset apart from an empty value.
utility::string_t OrganisationResource::getAddress1() const { return m_Address1.value; }
void OrganisationResource::setAddress1(const utility::string_t& value) { m_Address1.set(value); }
bool OrganisationResource::address1IsSet() const { return m_Address1.isSet; }

utility::string_t OrganisationResource::getAddress2() const { return m_Address2.value; }
void OrganisationResource::setAddress2(const utility::string_t& value) { m_Address2.set(value); }
bool OrganisationResource::address2IsSet() const { return m_Address2.isSet; }

utility::string_t OrganisationResource::getCity() const { return m_City.value; }
void OrganisationResource::setCity(const utility::string_t& value) { m_City.set(value); }
bool OrganisationResource::cityIsSet() const { return m_City.isSet; }

utility::string_t OrganisationResource::getCountry() const { return m_Country.value; }
void OrganisationResource::setCountry(const utility::string_t& value) { m_Country.set(value); }
bool OrganisationResource::countryIsSet() const { return m_Country.isSet; }

// Returns false when never set, which looks the same as an explicit false unless enabledIsSet is
// checked.
bool OrganisationResource::getEnabled() const { return m_Enabled.value; }
void OrganisationResource::setEnabled(bool value) { m_Enabled.set(value); }
bool OrganisationResource::enabledIsSet() const { return m_Enabled.isSet; }

// Returns 0 when never set.
int64_t OrganisationResource::getId() const { return m_Id.value; }
void OrganisationResource::setId(int64_t value) { m_Id.set(value); }
bool OrganisationResource::idIsSet() const { return m_Id.isSet; }

utility::string_t OrganisationResource::getLocality() const { return m_Locality.value; }
void OrganisationResource::setLocality(const utility::string_t& value) { m_Locality.set(value); }
bool OrganisationResource::localityIsSet() const { return m_Locality.isSet; }

utility::string_t OrganisationResource::getName() const { return m_Name.value; }
void OrganisationResource::setName(const utility::string_t& value) { m_Name.set(value); }
bool OrganisationResource::nameIsSet() const { return m_Name.isSet; }

utility::string_t OrganisationResource::getPostalCode() const { return m_PostalCode.value; }
void OrganisationResource::setPostalCode(const utility::string_t& value) { m_PostalCode.set(value); }
bool OrganisationResource::postalCodeIsSet() const { return m_PostalCode.isSet; }

utility::string_t OrganisationResource::getRegistrationNumber() const { return m_RegistrationNumber.value; }
void OrganisationResource::setRegistrationNumber(const utility::string_t& value) { m_RegistrationNumber.set(value); }
bool OrganisationResource::registrationNumberIsSet() const { return m_RegistrationNumber.isSet; }

} // namespace model
} // namespace orchestrator
