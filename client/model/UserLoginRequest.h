/*
 * Holds the four string fields of a login assertion and converts them to and from JSON and
 * multipart form data. Each field is a ModelField whose value and isSet flag back its get, set and
 * IsSet accessors. forEachField pairs each field with its JSON key, and ModelBase, a friend,
 * reaches the private fields through it for every conversion.
 */
#pragma once

#include "ModelBase.h"

#include <cpprest/details/basic_types.h>

#include <memory>

namespace orchestrator {
namespace model {

// The security key's assertion, posted to log in.
class UserLoginRequest : public ModelBase
{
public:
    UserLoginRequest() = default;
    ~UserLoginRequest() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    utility::string_t getAuthenticatorData() const;
    void setAuthenticatorData(const utility::string_t& value);
    bool authenticatorDataIsSet() const;

    utility::string_t getClientDataJSON() const;
    void setClientDataJSON(const utility::string_t& value);
    bool clientDataJSONIsSet() const;

    utility::string_t getCredentialId() const;
    void setCredentialId(const utility::string_t& value);
    bool credentialIdIsSet() const;

    utility::string_t getSignature() const;
    void setSignature(const utility::string_t& value);
    bool signatureIsSet() const;

private:
    // Makes ModelBase a friend so its conversion helpers can call the private forEachField and
    // reach the fields.
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        // These keys are the wire names: renaming one changes the JSON sent and the key the
        // conversions look for.
        visit(_XPLATSTR("authenticatorData"), self.m_AuthenticatorData);
        visit(_XPLATSTR("clientDataJSON"), self.m_ClientDataJSON);
        visit(_XPLATSTR("credentialId"), self.m_CredentialId);
        visit(_XPLATSTR("signature"), self.m_Signature);
    }

    ModelField<utility::string_t> m_AuthenticatorData;
    ModelField<utility::string_t> m_ClientDataJSON;
    ModelField<utility::string_t> m_CredentialId;
    ModelField<utility::string_t> m_Signature;
};

} // namespace model
} // namespace orchestrator
