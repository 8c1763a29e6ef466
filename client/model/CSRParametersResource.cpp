/*
 * Implements the certificate request parameter model by handing each JSON and multipart conversion
 * to the ModelBase helpers, which walk the alias and dn fields listed in forEachField; the
 * accessors read and write the two ModelField members directly.
 */
#include "CSRParametersResource.h"

namespace orchestrator {
namespace model {

// This model has no checks, so validate returns at once.
void CSRParametersResource::validate() {}

web::json::value CSRParametersResource::toJson() const { return fieldsToJson(*this); }

bool CSRParametersResource::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

void CSRParametersResource::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool CSRParametersResource::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// Getters return a copy of the stored text whether or not the field was set; the IsSet query tells
// the two apart.
utility::string_t CSRParametersResource::getAlias() const { return m_Alias.value; }
void CSRParametersResource::setAlias(const utility::string_t& value) { m_Alias.set(value); }
bool CSRParametersResource::aliasIsSet() const { return m_Alias.isSet; }

utility::string_t CSRParametersResource::getDn() const { return m_Dn.value; }
void CSRParametersResource::setDn(const utility::string_t& value) { m_Dn.set(value); }
bool CSRParametersResource::dnIsSet() const { return m_Dn.isSet; }

} // namespace model
} // namespace orchestrator
