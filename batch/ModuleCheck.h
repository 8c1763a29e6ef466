#pragma once
// The check after a list enrollment's user: the module is the one that was
// enrolled, its key signs a fresh challenge and its certificate verifies the
// signature.
#include <string>

#include "KrymVerify.h"
#include "ModuleWait.h"

namespace veltaris {

// Empty when the module `module` (still the single one present) proves its
// key with its certificate labelled and identified by `alias`, logged in with
// `pin`; `facts` then describes the certificate. Otherwise the text for the
// user: nothing that could not be checked passes.
std::string CheckEnrolledModule(KrymHelper& krym, const PresentModule& module,
                                const std::string& alias, const std::string& pin,
                                KrymCertificateFacts& facts);

} // namespace veltaris
