#include "ModulePreparation.h"

#include <cstring>
#include <string>

#include "EnrollmentSettings.h"
#include "HtmlEscape.h"
#include "KrymDevice.h"
#include "KrymHelper.h"
#include "ProcedureReport.h"
#include "ProcedureText.h"
#include "msg_exception.h"

namespace veltaris {

namespace {

// Room for the handles of one object search.
const CK_ULONG kSearchCapacity = 64;

// A failure text with a library code in lower-case hexadecimal.
[[noreturn]] void FailWithCode(const char* format, CK_RV rv)
{
    throw msg_exception(FormatTr(format, static_cast<unsigned>(rv)));
}

// The module's serial number as shown in status lines: at most 15 bytes,
// ending at the first NUL; trailing blanks are kept.
std::string SerialText(const CK_TOKEN_INFO& info)
{
    char serial[sizeof(info.serialNumber)];
    std::memcpy(serial, info.serialNumber, sizeof(serial));
    serial[sizeof(serial) - 1] = '\0';
    return std::string(serial, strnlen(serial, sizeof(serial)));
}

// Sets the user PIN of a module just initialised, through a security-officer
// login in a read-write session.
void SetUserPin(CK_SLOT_ID slot, const std::string& soPin, const std::string& pin)
{
    const CK_RV rv = iInitUserPin(slot, soPin, pin);
    if (rv != CKR_OK)
        FailWithCode("Failed to set user password, code %x", rv);
}

// The objects of `objectClass` labelled `alias`, counted in a read-only user
// session: 0 or 1 (the handle goes to `found`); more than one fails with
// `multipleText`, a library failure with `failureFormat` and the code.
bool FindSingleObject(KrymHelper& krym, CK_SLOT_ID slot, const std::string& alias,
                      const std::string& pin, CK_OBJECT_CLASS objectClass,
                      const char* failureFormat, const char* multipleText, CK_OBJECT_HANDLE& found)
{
    RequireModuleLibrary();
    OperationGuard operation;
    std::string unused;
    CK_RV rv = krym.iBeginOperation(operation, unused, slot, CKF_SERIAL_SESSION, &pin);
    if (rv != CKR_OK)
        FailWithCode(failureFormat, rv);
    CK_OBJECT_HANDLE handles[kSearchCapacity];
    CK_ULONG count = kSearchCapacity;
    rv = krym.iFindObjectsByLabel(&operation.session.hSession, objectClass, handles, &count, alias);
    if (rv != CKR_OK)
        FailWithCode(failureFormat, rv);
    if (count > 1)
        throw msg_exception(Tr(multipleText));
    if (count == 1)
        found = handles[0];
    return count == 1;
}

} // namespace

void RequireModuleLibrary()
{
    if (!bKrymLibraryLoaded())
        throw msg_exception(Tr("The Tarnix device library was not loaded when the program "
                               "started (see the log file); restart the program once it is "
                               "installed."));
}

CK_SLOT_ID PrepareDevice(IProcedureReport& report, IEnrollmentSettings& settings,
                         const std::string& label, const std::string& soPin, const std::string& pin)
{
    RequireModuleLibrary();
    // A library that cannot start or list its slots is not the same as no
    // module: its code is what tells the administrator what is wrong.
    OperationGuard operation;
    const CK_RV initializeRv = iBeginLibraryOperation(operation);
    if (initializeRv != CKR_OK)
        FailWithCode("Failed to initialize the Tarnix device library, code %x", initializeRv);
    report.Status(Tr("Enumerating devices..."));

    CK_ULONG count = 0;
    const CK_RV listRv = iCountPresentTokens(&count);
    if (listRv != CKR_OK)
        FailWithCode("Failed to enumerate devices, code %x", listRv);
    if (count == 0)
        throw msg_exception(Tr("No Tarnix devices found - please plug-in a new device."));
    if (count > 1)
        throw msg_exception(
            Tr("More than one Tarnix device found - please plug in only a new device."));
    CK_SLOT_ID slot = 0;
    if (iGetSinglePresentTokenSlot(&slot) != CKR_OK)
        throw msg_exception(Tr("Failed to enumerate devices."));

    CK_TOKEN_INFO info;
    const CK_RV rv = iGetTokenInfo(slot, &info);
    if (rv != CKR_OK)
        FailWithCode("Failed to retrieve device info, code %x", rv);
    const std::string serial = EscapeHtml(SerialText(info));
    if (info.flags & CKF_TOKEN_INITIALIZED) {
        report.Status(FormatTr("This device (%s) has already been initialized - "
                               "continuing to log-in to the device.",
                               serial.c_str()));
        // An earlier run initialised the module but failed or ended before its
        // user PIN was set: without finishing that here, no later run could
        // log in to it as the user.
        if (!(info.flags & CKF_USER_PIN_INITIALIZED)) {
            if (soPin.empty())
                throw msg_exception(settings.MissingSecurityOfficerPinText());
            SetUserPin(slot, soPin, pin);
        }
        return slot;
    }

    // Nothing is written to a new module without the configured PIN.
    if (soPin.empty())
        throw msg_exception(settings.MissingSecurityOfficerPinText());
    report.Status(FormatTr("Initializing new device (%s)...", serial.c_str()));
    const CK_RV initRv = iInitToken(slot, soPin, label);
    if (initRv != CKR_OK)
        FailWithCode("Failed to initialize the HSM, code %x", initRv);
    SetUserPin(slot, soPin, pin);
    return slot;
}

bool HasExistingKeyPair(KrymHelper& krym, CK_SLOT_ID slot, const std::string& alias,
                        const std::string& pin)
{
    CK_OBJECT_HANDLE unused = CK_INVALID_HANDLE;
    return FindSingleObject(krym, slot, alias, pin, CKO_PRIVATE_KEY,
                            "Failed to check for existing key pair, code %x",
                            "Device contains multiple veltaris keys!", unused);
}

bool HasExistingCertificate(KrymHelper& krym, CK_SLOT_ID slot, const std::string& alias,
                            const std::string& pin, CK_OBJECT_HANDLE& certificate)
{
    return FindSingleObject(krym, slot, alias, pin, CKO_CERTIFICATE,
                            "Failed to check for existing certificate, code %x",
                            "Device contains multiple veltaris certificates!", certificate);
}

} // namespace veltaris
