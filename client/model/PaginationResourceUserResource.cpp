/*
 * Implements the user page model with the ModelBase field-list helpers. Its data field is a list
 * of nested user models, so it goes through the vector-of-model converters. The page number and
 * size go through the plain 32-bit integer converters.
 */
#include "PaginationResourceUserResource.h"

namespace orchestrator {
namespace model {

void PaginationResourceUserResource::validate() {}

web::json::value PaginationResourceUserResource::toJson() const { return fieldsToJson(*this); }

bool PaginationResourceUserResource::fromJson(const web::json::value& json) { return fieldsFromJson(*this, json); }

void PaginationResourceUserResource::toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const
{
    fieldsToMultipart(*this, multipart, namePrefix);
}

bool PaginationResourceUserResource::fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix)
{
    return fieldsFromMultipart(*this, multipart, namePrefix);
}

// The mutable getter returns a reference into the field. Callers can edit the list in place, but
// doing so does not mark dataIsSet.
std::vector<std::shared_ptr<UserResource>>& PaginationResourceUserResource::getData() { return m_Data.value; }
const std::vector<std::shared_ptr<UserResource>>& PaginationResourceUserResource::getData() const { return m_Data.value; }
// Copies the vector of shared pointers, so the user objects are shared rather than copied, and
// marks the field set.
void PaginationResourceUserResource::setData(const std::vector<std::shared_ptr<UserResource>>& value) { m_Data.set(value); }
bool PaginationResourceUserResource::dataIsSet() const { return m_Data.isSet; }

// Returns 0 when never set.
int32_t PaginationResourceUserResource::getPageNumber() const { return m_PageNumber.value; }
void PaginationResourceUserResource::setPageNumber(int32_t value) { m_PageNumber.set(value); }
bool PaginationResourceUserResource::pageNumberIsSet() const { return m_PageNumber.isSet; }

int32_t PaginationResourceUserResource::getPageSize() const { return m_PageSize.value; }
void PaginationResourceUserResource::setPageSize(int32_t value) { m_PageSize.set(value); }
bool PaginationResourceUserResource::pageSizeIsSet() const { return m_PageSize.isSet; }

} // namespace model
} // namespace orchestrator
