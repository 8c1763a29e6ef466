#pragma once
// The administrator's login to the server with their security key.
#include <string>

class VeltarisApiHelper;

namespace veltaris {

class IProcedureReport;

// Logs in to the server of `api` as the administrator `email` (UTF-8, as
// typed) on the calling (worker) thread, and reports the result: the login,
// its failure or its cancel.
void RunAdminLogin(IProcedureReport& report, VeltarisApiHelper& api, const std::string& email);

} // namespace veltaris
