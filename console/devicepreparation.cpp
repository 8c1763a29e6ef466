// Device preparation: the window's members hand over to the procedures, with
// the settings store behind them.
#include "mainwindow.h"

#include <optional>
#include <string>

#include <wx/intl.h>

#include "ModulePreparation.h"
#include "configstore.h"
#include "devicepreparation.h"

namespace veltaris {

std::string MissingSecurityOfficerPinText()
{
    // Formats the translated text with the machine configuration file's path, so the user sees
    // which file should hold SOPin.
    const wxString text = wxString::Format(
        _("No security-officer PIN is configured for new devices: set SOPin in the [Device] "
          "section of %s and try again."),
        ConfigStore::MachineConfigFile());
    // utf8_str keeps every character intact, whatever the locale's narrow encoding is.
    return std::string(text.utf8_str());
}

} // namespace veltaris

// Opens a fresh store on each call; an absent PIN yields an empty SecretText, which device
// preparation treats as none configured.
veltaris::SecretText CEnrollmentSettings::SecurityOfficerPin()
{
    veltaris::ConfigStore store;
    std::optional<std::string> pin = store.ReadSecurityOfficerPin();
    // The PIN string is moved, not copied, into the SecretText.
    return pin ? veltaris::SecretText(std::move(*pin)) : veltaris::SecretText();
}

std::string CEnrollmentSettings::MissingSecurityOfficerPinText()
{
    // The override returns the same text as the namespace-level function.
    return veltaris::MissingSecurityOfficerPinText();
}

CK_SLOT_ID CMainWindow::PrepareDevice(const std::string& label, const std::string& soPin,
                                      const std::string& pin)
{
    // A settings object on the stack is enough: it has no fields and opens the store only when a
    // value is read.
    CEnrollmentSettings settings;
    return veltaris::PrepareDevice(*this, settings, label, soPin, pin);
}

bool CMainWindow::HasExistingKeyPair(KrymHelper& krym, CK_SLOT_ID slot, const std::string& alias,
                                     const std::string& pin)
{
    return veltaris::HasExistingKeyPair(krym, slot, alias, pin);
}

bool CMainWindow::HasExistingCertificate(KrymHelper& krym, CK_SLOT_ID slot,
                                         const std::string& alias, const std::string& pin,
                                         CK_OBJECT_HANDLE& certificate)
{
    return veltaris::HasExistingCertificate(krym, slot, alias, pin, certificate);
}
