#pragma once
// Pieces of device preparation that the enrollment shares.
#include <string>

namespace veltaris {

// Throws msg_exception with a text for the user when no module library was
// loaded at start-up: nothing may then be called through g_pFunctionList.
void RequireModuleLibrary();

// The failure text (UTF-8) for a new module when no security-officer PIN is
// configured: it names the setting and the file that normally holds it.
std::string MissingSecurityOfficerPinText();

} // namespace veltaris
