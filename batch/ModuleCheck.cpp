/*
 * After a user is enrolled, checks that the module present is still the one enrolled and that its
 * key, found by the alias, passes the certificate check. Returns an empty string when all of this
 * passes, else a translated reason.
 */
#include "ModuleCheck.h"

#include "ProcedureText.h"

namespace veltaris {

std::string CheckEnrolledModule(KrymHelper& krym, const PresentModule& module,
                                const std::string& alias, const std::string& pin,
                                KrymCertificateFacts& facts)
{
    // The module could have been swapped while it was enrolled.
    PresentModule now;
    // The predicate always says not used, so the module enrolled a moment ago still comes back as
    // Ready. The serial comparison is what catches a swap.
    if (LookAtModules([](const std::string&) { return false; }, now) != ModulePresence::Ready ||
        now.serial != module.serial)
        return Tr("The verification failed: the enrolled device is no longer the only one "
                  "plugged in.");
    if (alias.empty())
        return Tr("The verification failed: the server gave no key alias for the user.");
    std::string err;
    const CK_RV rv = iVerifyKeyWithCertificate(krym, err, now.slot, pin, alias,
                                               reinterpret_cast<const unsigned char*>(alias.data()),
                                               alias.size(), &facts);
    if (rv == CKR_OK)
        return {};
    // When the library gives no text, the reason falls back to the return code in hex.
    if (err.empty())
        err = FormatTr("code %x", static_cast<unsigned>(rv));
    return FormatTr("The verification failed: %s", err.c_str());
}

} // namespace veltaris
