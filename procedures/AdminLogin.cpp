#include "AdminLogin.h"

#include <exception>

#include "ProcedureReport.h"
#include "ProcedureText.h"
#include "VeltarisApiHelper.h"
#include "msg_exception.h"

namespace veltaris {

namespace {

std::string LoginFailureText(const char* what)
{
    return FormatTr("Failed to log-in: %s", what);
}

} // namespace

void RunAdminLogin(IProcedureReport& report, VeltarisApiHelper& api, const std::string& email)
{
    WorkerEventKind kind = WorkerEventKind::LoginSucceeded;
    std::string text;
    try {
        api.Login(email);
    } catch (const msg_exception& e) {
        kind = WorkerEventKind::Failed;
        text = LoginFailureText(e.what());
    } catch (const std::exception& e) {
        kind = WorkerEventKind::Failed;
        text = *e.what() ? LoginFailureText(e.what()) : Tr("Failed to log-in - unknown error.");
    }
    // A login that completed stands even when the cancel came too late to
    // stop it; one that did not was ended by the cancel.
    if (kind == WorkerEventKind::Failed && api.CancelRequested()) {
        kind = WorkerEventKind::Cancelled;
        text = Tr("The login was cancelled.");
    }
    report.Result(kind, text);
}

} // namespace veltaris
