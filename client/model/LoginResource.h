/*
 * Declares the login answer model: a ModelBase subclass with five fields, one of them a list of
 * authorities, each reachable through a getter, setter and IsSet query, and all named once in
 * forEachField for the shared conversions.
 */
#pragma once

#include "ModelBase.h"

#include <cpprest/details/basic_types.h>

#include <memory>
#include <vector>

namespace orchestrator {
namespace model {

// The server's answer to a login, carrying the bearer token.
class LoginResource : public ModelBase
{
public:
    LoginResource() = default;
    ~LoginResource() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    // Two overloads, so const objects can still read the list while other callers may edit it in
    // place.
    std::vector<utility::string_t>& getAuthorities();
    const std::vector<utility::string_t>& getAuthorities() const;
    void setAuthorities(const std::vector<utility::string_t>& value);
    bool authoritiesIsSet() const;

    utility::string_t getEmail() const;
    void setEmail(const utility::string_t& value);
    bool emailIsSet() const;

    utility::string_t getName() const;
    void setName(const utility::string_t& value);
    bool nameIsSet() const;

    utility::string_t getToken() const;
    void setToken(const utility::string_t& value);
    bool tokenIsSet() const;

    utility::string_t getUid() const;
    void setUid(const utility::string_t& value);
    bool uidIsSet() const;

private:
    // Needed because the ModelBase helpers call the private forEachField.
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        visit(_XPLATSTR("authorities"), self.m_Authorities);
        visit(_XPLATSTR("email"), self.m_Email);
        visit(_XPLATSTR("name"), self.m_Name);
        // The token key is the same as in FIDO2ParametersResource; both models keep it as plain
        // text.
        visit(_XPLATSTR("token"), self.m_Token);
        visit(_XPLATSTR("uid"), self.m_Uid);
    }

    // Authorities are the only list field here and use ModelBase's vector-of-string conversions.
    ModelField<std::vector<utility::string_t>> m_Authorities;
    ModelField<utility::string_t> m_Email;
    ModelField<utility::string_t> m_Name;
    ModelField<utility::string_t> m_Token;
    ModelField<utility::string_t> m_Uid;
};

} // namespace model
} // namespace orchestrator
