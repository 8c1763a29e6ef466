#pragma once
// What device preparation and the enrollment read from the settings store.
#include <string>

#include "EnrollmentSettings.h"

namespace veltaris {

// The failure text (UTF-8) for a new module when no security-officer PIN is
// configured: it names the setting and the file that normally holds it.
std::string MissingSecurityOfficerPinText();

} // namespace veltaris

// The settings store as the enrollment reads it; it is opened for each read.
class CEnrollmentSettings : public veltaris::IEnrollmentSettings {
public:
    veltaris::SecretText SecurityOfficerPin() override;
    std::string MissingSecurityOfficerPinText() override;
};
