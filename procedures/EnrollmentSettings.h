#pragma once
// What the enrollment reads from the program's settings.
#include <string>

#include "secret.h"

namespace veltaris {

class IEnrollmentSettings {
public:
    virtual ~IEnrollmentSettings() = default;
    // The security-officer PIN for new modules; empty when none is configured.
    virtual SecretText SecurityOfficerPin() = 0;
    // The failure text for a new module when no security-officer PIN is
    // configured: it names the setting and where it is kept.
    virtual std::string MissingSecurityOfficerPinText() = 0;
};

} // namespace veltaris
