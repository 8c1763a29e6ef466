/*
 * Implements the role model by passing *this to the ModelBase field-list helpers. The accessors
 * read or set one ModelField each, and setting a field marks it for output.
 */
#include "RoleResource.h"

namespace orchestrator {
namespace model {

// No checks are made on the role's fields.
void RoleResource::validate() {}

web::json::value RoleResource::toJson() const { return fieldsToJson(*this); }

bool RoleResource::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

void RoleResource::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool RoleResource::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// Returns 0 when never set. Use idIsSet to tell that apart from a real id of 0.
int64_t RoleResource::getId() const { return m_Id.value; }
void RoleResource::setId(int64_t value) { m_Id.set(value); }
bool RoleResource::idIsSet() const { return m_Id.isSet; }

utility::string_t RoleResource::getName() const { return m_Name.value; }
void RoleResource::setName(const utility::string_t& value) { m_Name.set(value); }
bool RoleResource::nameIsSet() const { return m_Name.isSet; }

utility::string_t RoleResource::getSlug() const { return m_Slug.value; }
void RoleResource::setSlug(const utility::string_t& value) { m_Slug.set(value); }
bool RoleResource::slugIsSet() const { return m_Slug.isSet; }

} // namespace model
} // namespace orchestrator
