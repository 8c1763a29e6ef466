#pragma once
// Device preparation on the enrollment's worker thread: the single plugged-in
// module, its initialisation, and the enrollment key pair and certificate
// already on it. Each operation throws msg_exception with a text for the user
// when it fails, and leaves no session open and the module library finalised.
#include <string>

#include "krym.h"

class KrymHelper;

namespace veltaris {

class IEnrollmentSettings;
class IProcedureReport;

// Throws msg_exception with a text for the user when no module library was
// loaded at start-up: nothing may then be called through g_pFunctionList.
void RequireModuleLibrary();

// Makes sure that exactly one module is plugged in and that it is
// initialised: a new module gets the token label (blank-padded to 32 bytes),
// the security-officer PIN and the user PIN. `soPin` empty means that none is
// configured: a new module is then refused (with the settings' text) before
// anything is written to it; a module initialised before does not need it.
// Posts its progress lines to `report`. Returns the module's slot.
CK_SLOT_ID PrepareDevice(IProcedureReport& report, IEnrollmentSettings& settings,
                         const std::string& label, const std::string& soPin,
                         const std::string& pin);
// True when the module holds one private key labelled `alias`, false when
// none; more than one is a failure.
bool HasExistingKeyPair(KrymHelper& krym, CK_SLOT_ID slot, const std::string& alias,
                        const std::string& pin);
// True when the module holds one certificate labelled `alias` (its handle
// goes to `certificate`), false when none; more than one is a failure.
bool HasExistingCertificate(KrymHelper& krym, CK_SLOT_ID slot, const std::string& alias,
                            const std::string& pin, CK_OBJECT_HANDLE& certificate);

} // namespace veltaris
