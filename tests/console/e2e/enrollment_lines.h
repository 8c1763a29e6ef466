#pragma once
// The status lines that the window shows for a typical enrollment, shared by
// the window and procedure tests on Linux and the window tests on Windows
// (plain C++, nothing of either system).
#include <string>
#include <vector>

namespace e2e {

// The status lines of an enrollment on a new module (shown by its serial) for
// a user without a certificate.
inline std::vector<std::string> NewModuleEnrollmentLines(const std::string& shownSerial)
{
    return {
        "Enumerating devices...",
        "Initializing new device (" + shownSerial + ")...",
        "Creating new key pair...",
        "Checking for existing signed server certificate...",
        "Generating a new certificate request...",
        "Sending certificate request...",
        "Retrieving the signed certificate...",
        "Importing certificate into device.",
        "Done.",
    };
}

} // namespace e2e
