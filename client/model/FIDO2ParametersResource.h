/*
 * Declares the login parameter model as a ModelBase subclass: it overrides the five conversion and
 * check methods, gives each of its thirteen fields a getter, setter and IsSet query, and lists
 * those fields once in forEachField so the ModelBase helpers can convert them all.
 */
#pragma once

#include "ModelBase.h"

#include <cpprest/details/basic_types.h>

#include <memory>
#include <vector>

namespace orchestrator {
namespace model {

// The WebAuthn assertion parameters that the server hands out for a login.
class FIDO2ParametersResource : public ModelBase
{
public:
    FIDO2ParametersResource() = default;
    ~FIDO2ParametersResource() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    utility::string_t getAttestation() const;
    void setAttestation(const utility::string_t& value);
    bool attestationIsSet() const;

    utility::string_t getAuthenticator() const;
    void setAuthenticator(const utility::string_t& value);
    bool authenticatorIsSet() const;

    utility::string_t getChallenge() const;
    void setChallenge(const utility::string_t& value);
    bool challengeIsSet() const;

    // The non-const getter returns a reference so the list can be edited in place; the const one
    // serves read-only callers.
    std::vector<utility::string_t>& getCredentials();
    const std::vector<utility::string_t>& getCredentials() const;
    void setCredentials(const std::vector<utility::string_t>& value);
    bool credentialsIsSet() const;

    utility::string_t getOrigin() const;
    void setOrigin(const utility::string_t& value);
    bool originIsSet() const;

    bool getRk() const;
    void setRk(bool value);
    bool rkIsSet() const;

    utility::string_t getRpId() const;
    void setRpId(const utility::string_t& value);
    bool rpIdIsSet() const;

    utility::string_t getRpName() const;
    void setRpName(const utility::string_t& value);
    bool rpNameIsSet() const;

    utility::string_t getToken() const;
    void setToken(const utility::string_t& value);
    bool tokenIsSet() const;

    utility::string_t getUserDisplayName() const;
    void setUserDisplayName(const utility::string_t& value);
    bool userDisplayNameIsSet() const;

    utility::string_t getUserId() const;
    void setUserId(const utility::string_t& value);
    bool userIdIsSet() const;

    utility::string_t getUserName() const;
    void setUserName(const utility::string_t& value);
    bool userNameIsSet() const;

    bool getUv() const;
    void setUv(bool value);
    bool uvIsSet() const;

private:
    // ModelBase is a friend so its helpers can call the private forEachField and reach the m_
    // members.
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        // Each visit pairs a key string with its field, so changing a string here changes that key
        // for every conversion, while renaming the member does not.
        visit(_XPLATSTR("attestation"), self.m_Attestation);
        visit(_XPLATSTR("authenticator"), self.m_Authenticator);
        visit(_XPLATSTR("challenge"), self.m_Challenge);
        // The list is visited like the scalars; ModelBase's vector overloads turn such a list into
        // a JSON array or into array text for a part.
        visit(_XPLATSTR("credentials"), self.m_Credentials);
        visit(_XPLATSTR("origin"), self.m_Origin);
        // ModelBase has bool overloads for fields like this one: true or false in JSON, and "1" or
        // "0" in a multipart part.
        visit(_XPLATSTR("rk"), self.m_Rk);
        visit(_XPLATSTR("rpId"), self.m_RpId);
        visit(_XPLATSTR("rpName"), self.m_RpName);
        visit(_XPLATSTR("token"), self.m_Token);
        visit(_XPLATSTR("userDisplayName"), self.m_UserDisplayName);
        visit(_XPLATSTR("userId"), self.m_UserId);
        visit(_XPLATSTR("userName"), self.m_UserName);
        visit(_XPLATSTR("uv"), self.m_Uv);
    }

    // Each member is a ModelField, keeping the value together with the isSet flag that the IsSet
    // queries report.
    ModelField<utility::string_t> m_Attestation;
    ModelField<utility::string_t> m_Authenticator;
    ModelField<utility::string_t> m_Challenge;
    // The only list field; every other field holds one string or one bool.
    ModelField<std::vector<utility::string_t>> m_Credentials;
    ModelField<utility::string_t> m_Origin;
    ModelField<bool> m_Rk;
    ModelField<utility::string_t> m_RpId;
    ModelField<utility::string_t> m_RpName;
    ModelField<utility::string_t> m_Token;
    ModelField<utility::string_t> m_UserDisplayName;
    ModelField<utility::string_t> m_UserId;
    ModelField<utility::string_t> m_UserName;
    ModelField<bool> m_Uv;
};

} // namespace model
} // namespace orchestrator
