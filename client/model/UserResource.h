/*
 * Describes one user record with ten optional fields: contact details, an organisation and a role
 * held as nested resources, and flags such as downloadedDesktopApplication, readInstructions and
 * signedDocument. Each field is a ModelField whose value and isSet flag back its get, set and
 * IsSet accessors. forEachField lists every field with its JSON key, and ModelBase, a friend,
 * walks that list to build or read JSON and multipart data, so a new field must be declared here
 * and added to the list.
 */
#pragma once

#include "ModelBase.h"
#include "OrganisationResource.h"
#include "RoleResource.h"

#include <cpprest/details/basic_types.h>

#include <memory>

namespace orchestrator {
namespace model {

// One user of the server's user list.
class UserResource : public ModelBase
{
public:
    UserResource() = default;
    ~UserResource() override = default;

    void validate() override;
    web::json::value toJson() const override;
    bool fromJson(const web::json::value& json) override;
    void toMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) const override;
    bool fromMultipart(std::shared_ptr<MultipartFormData> multipart, const utility::string_t& namePrefix) override;

    bool getDownloadedDesktopApplication() const;
    void setDownloadedDesktopApplication(bool value);
    bool downloadedDesktopApplicationIsSet() const;

    utility::string_t getEmail() const;
    void setEmail(const utility::string_t& value);
    bool emailIsSet() const;

    bool getEnabled() const;
    void setEnabled(bool value);
    bool enabledIsSet() const;

    utility::string_t getName() const;
    void setName(const utility::string_t& value);
    bool nameIsSet() const;

    std::shared_ptr<OrganisationResource> getOrganisation() const;
    void setOrganisation(const std::shared_ptr<OrganisationResource>& value);
    bool organisationIsSet() const;

    bool getReadInstructions() const;
    void setReadInstructions(bool value);
    bool readInstructionsIsSet() const;

    std::shared_ptr<RoleResource> getRole() const;
    void setRole(const std::shared_ptr<RoleResource>& value);
    bool roleIsSet() const;

    bool getSignedDocument() const;
    void setSignedDocument(bool value);
    bool signedDocumentIsSet() const;

    utility::string_t getTelephone() const;
    void setTelephone(const utility::string_t& value);
    bool telephoneIsSet() const;

    utility::string_t getUid() const;
    void setUid(const utility::string_t& value);
    bool uidIsSet() const;

private:
    // Lets ModelBase's helpers call the private forEachField; without it the conversions could not
    // reach the fields.
    friend class ModelBase;

    // The fields in JSON key order; the conversions walk this list.
    template <typename Self, typename Visit>
    static void forEachField(Self& self, Visit&& visit)
    {
        // Self is a template parameter, so the same list serves the const walk from toJson and
        // toMultipart and the mutable walk from fromJson and fromMultipart.
        visit(_XPLATSTR("downloadedDesktopApplication"), self.m_DownloadedDesktopApplication);
        visit(_XPLATSTR("email"), self.m_Email);
        visit(_XPLATSTR("enabled"), self.m_Enabled);
        visit(_XPLATSTR("name"), self.m_Name);
        visit(_XPLATSTR("organisation"), self.m_Organisation);
        visit(_XPLATSTR("readInstructions"), self.m_ReadInstructions);
        visit(_XPLATSTR("role"), self.m_Role);
        visit(_XPLATSTR("signedDocument"), self.m_SignedDocument);
        visit(_XPLATSTR("telephone"), self.m_Telephone);
        visit(_XPLATSTR("uid"), self.m_Uid);
    }

    // The conversions never see the declaration order below; they see fields only in the order
    // forEachField visits them.
    ModelField<bool> m_DownloadedDesktopApplication;
    ModelField<utility::string_t> m_Email;
    ModelField<bool> m_Enabled;
    ModelField<utility::string_t> m_Name;
    ModelField<std::shared_ptr<OrganisationResource>> m_Organisation;
    ModelField<bool> m_ReadInstructions;
    ModelField<std::shared_ptr<RoleResource>> m_Role;
    ModelField<bool> m_SignedDocument;
    ModelField<utility::string_t> m_Telephone;
    ModelField<utility::string_t> m_Uid;
};

} // namespace model
} // namespace orchestrator
