/*
 * Declares the role model, with a 64-bit id, a name and a slug, each in a ModelField. The
 * ModelBase helpers walk these fields through forEachField to convert to and from JSON and form
 * parts.
 */
#pragma once

#include "ModelBase.h"

#include <cpprest/details/basic_types.h>

#include <cstdint>
#include <memory>

namespace orchestrator {
namespace model {

// The role of a user.
class RoleResource : public ModelBase
{
public:
    RoleResource() = default;
    ~RoleResource() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    int64_t getId() const;
    void setId(int64_t value);
    bool idIsSet() const;

    utility::string_t getName() const;
    void setName(const utility::string_t& value);
    bool nameIsSet() const;

    utility::string_t getSlug() const;
    void setSlug(const utility::string_t& value);
    bool slugIsSet() const;

private:
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        // The keys here are the exact JSON keys and part-name suffixes, and they are visited in
        // this order on both reading and writing.
        visit(_XPLATSTR("id"), self.m_Id);
        visit(_XPLATSTR("name"), self.m_Name);
        visit(_XPLATSTR("slug"), self.m_Slug);
    }

    // The id is 64-bit, so JSON numbers are read through the int64_t converter.
    ModelField<int64_t> m_Id;
    ModelField<utility::string_t> m_Name;
    ModelField<utility::string_t> m_Slug;
};

} // namespace model
} // namespace orchestrator
