#pragma once
// The enrollment procedure: user lookup, device preparation and key pair, a
// signed certificate for that key from the server, and its import.
#include "EnrollContext.h"

namespace halvor {
class ILogTarget;
}
class VeltarisApiHelper;

namespace veltaris {

class IEnrollmentSettings;
class IProcedureReport;

// What a run learnt that a caller may need afterwards (a list's enrollment
// checks the module with them).
struct EnrollmentFacts {
    std::string alias; // the key alias: label and ID of the key pair and certificate
};

// Runs one enrollment on the calling (worker) thread with the session `api`
// (logged in as the administrator). Reports its progress lines and ends with
// exactly one final report: a success, a failure (also logged at error level
// to `log`), a cancel, or the re-issue question. `log` is the module layer's
// log target. An error that escapes is one the module layer threw when it
// was set up.
// `facts`, when given, receives what the run learnt, also when it failed.
void RunEnrollment(IProcedureReport& report, VeltarisApiHelper& api, const EnrollContext& request,
                   IEnrollmentSettings& settings, halvor::ILogTarget& log,
                   EnrollmentFacts* facts = nullptr);

} // namespace veltaris
