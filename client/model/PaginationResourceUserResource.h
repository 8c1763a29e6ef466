/*
 * Declares one page of users. It holds a list of nested user models plus a page number and page
 * size, each in a ModelField. The fields are walked through forEachField by the ModelBase helpers.
 */
#pragma once

#include "ModelBase.h"
#include "UserResource.h"

#include <cpprest/details/basic_types.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orchestrator {
namespace model {

// One page of the server's user list.
class PaginationResourceUserResource : public ModelBase
{
public:
    PaginationResourceUserResource() = default;
    ~PaginationResourceUserResource() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    std::vector<std::shared_ptr<UserResource>>& getData();
    const std::vector<std::shared_ptr<UserResource>>& getData() const;
    void setData(const std::vector<std::shared_ptr<UserResource>>& value);
    bool dataIsSet() const;

    int32_t getPageNumber() const;
    void setPageNumber(int32_t value);
    bool pageNumberIsSet() const;

    int32_t getPageSize() const;
    void setPageSize(int32_t value);
    bool pageSizeIsSet() const;

private:
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        // Read as a JSON array of new UserResource objects, with every element decoded even when
        // one fails. In a form it is written as a single part holding the whole array.
        visit(_XPLATSTR("data"), self.m_Data);
        visit(_XPLATSTR("pageNumber"), self.m_PageNumber);
        visit(_XPLATSTR("pageSize"), self.m_PageSize);
    }

    // Elements may be null pointers, which toJson writes as JSON null.
    ModelField<std::vector<std::shared_ptr<UserResource>>> m_Data;
    ModelField<int32_t> m_PageNumber;
    // 32-bit values. Both page fields read 0 until set.
    ModelField<int32_t> m_PageSize;
};

} // namespace model
} // namespace orchestrator
