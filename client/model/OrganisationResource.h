/*
 * Declares the organisation model. It has ten fields, each held in a ModelField with a getter, a
 * setter and an IsSet query, and it overrides the ModelBase conversions. forEachField is the
 * single list that fixes the JSON keys and their order. ModelBase calls it with either a const or
 * a mutable model, so the same list serves both writing and reading.
 */
#pragma once

#include "ModelBase.h"

#include <cpprest/details/basic_types.h>

#include <cstdint>
#include <memory>

namespace orchestrator {
namespace model {

// The organisation that a user belongs to.
class OrganisationResource : public ModelBase
{
public:
    OrganisationResource() = default;
    ~OrganisationResource() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    utility::string_t getAddress1() const;
    void setAddress1(const utility::string_t& value);
    bool address1IsSet() const;

    utility::string_t getAddress2() const;
    void setAddress2(const utility::string_t& value);
    bool address2IsSet() const;

    utility::string_t getCity() const;
    void setCity(const utility::string_t& value);
    bool cityIsSet() const;

    utility::string_t getCountry() const;
    void setCountry(const utility::string_t& value);
    bool countryIsSet() const;

    bool getEnabled() const;
    void setEnabled(bool value);
    bool enabledIsSet() const;

    int64_t getId() const;
    void setId(int64_t value);
    bool idIsSet() const;

    utility::string_t getLocality() const;
    void setLocality(const utility::string_t& value);
    bool localityIsSet() const;

    utility::string_t getName() const;
    void setName(const utility::string_t& value);
    bool nameIsSet() const;

    utility::string_t getPostalCode() const;
    void setPostalCode(const utility::string_t& value);
    bool postalCodeIsSet() const;

    utility::string_t getRegistrationNumber() const;
    void setRegistrationNumber(const utility::string_t& value);
    bool registrationNumberIsSet() const;

private:
    // Needed because forEachField and the fields are private, yet are used by the ModelBase static
    // helpers.
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        // Each key string is both the JSON key and the part-name suffix, so renaming one changes
        // the wire format.
        visit(_XPLATSTR("address1"), self.m_Address1);
        visit(_XPLATSTR("address2"), self.m_Address2);
        visit(_XPLATSTR("city"), self.m_City);
        visit(_XPLATSTR("country"), self.m_Country);
        visit(_XPLATSTR("enabled"), self.m_Enabled);
        visit(_XPLATSTR("id"), self.m_Id);
        visit(_XPLATSTR("locality"), self.m_Locality);
        visit(_XPLATSTR("name"), self.m_Name);
        visit(_XPLATSTR("postalCode"), self.m_PostalCode);
        visit(_XPLATSTR("registrationNumber"), self.m_RegistrationNumber);
    }

    ModelField<utility::string_t> m_Address1;
    ModelField<utility::string_t> m_Address2;
    ModelField<utility::string_t> m_City;
    ModelField<utility::string_t> m_Country;
    // Value-initialisation gives false here and 0 for the id until a value is set.
    ModelField<bool> m_Enabled;
    ModelField<int64_t> m_Id;
    ModelField<utility::string_t> m_Locality;
    ModelField<utility::string_t> m_Name;
    ModelField<utility::string_t> m_PostalCode;
    ModelField<utility::string_t> m_RegistrationNumber;
};

} // namespace model
} // namespace orchestrator
