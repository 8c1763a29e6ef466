// A program that runs a list enrollment the way the window does, without a
// window: for the tests of a program that ends in the middle of a list.
// Usage: batch_run_probe SERVER_URL ADMIN LIST REPORT SO_PIN
// The environment names the module library (KRYM_LIBRARY) and its state, and
// the software key. Prints each user's state; exits 0 when the list ended.
#include <cstdarg>
#include <cstdio>

#include "AdminLogin.h"
#include "BatchList.h"
#include "BatchRun.h"
#include "EnrollmentSettings.h"
#include "ILogTarget.h"
#include "LogFormat.h"
#include "ProcedureReport.h"
#include "VeltarisApiHelper.h"
#include "krym.h"
#include "msg_exception.h"
#include "webauthn_binding.h"

namespace {

struct Printed : halvor::ILogTarget, veltaris::IProcedureReport, veltaris::IBatchObserver {
    void log(int level, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        halvor::vLogFormatted(*this, level, format, args);
        va_end(args);
    }
    void log(int, const std::string& text) override { std::printf("log: %s\n", text.c_str()); }
    void Status(const std::string&) override {}
    void Result(WorkerEventKind kind, const std::string&) override { loggedIn = kind == WorkerEventKind::LoginSucceeded; }
    void AskReissue() override {}
    void UserState(size_t index, veltaris::BatchUserState state, const std::string& detail) override
    {
        std::printf("user %zu: %s %s\n", index, veltaris::UserStateText(state), detail.c_str());
        std::fflush(stdout);
    }
    void ModulePresenceChanged(size_t, veltaris::ModulePresence) override {}
    void Status(size_t, const std::string&) override {}
    void Finished(const veltaris::BatchSummary&) override {}
    bool loggedIn = false;
};

struct Settings : veltaris::IEnrollmentSettings {
    explicit Settings(const char* pin) : soPin(pin) {}
    veltaris::SecretText SecurityOfficerPin() override { return veltaris::SecretText(std::string(soPin)); }
    std::string MissingSecurityOfficerPinText() override { return "no SO PIN"; }
    std::string soPin;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 || webauthn_load() != 0 || iLoadKrymLib(&g_hKrymLib) != 0)
        return 2;
    VeltarisApiHelper api;
    api.SetServerURL(argv[1]);
    Printed printed;
    veltaris::RunAdminLogin(printed, api, argv[2]);
    if (!printed.loggedIn)
        return 3;
    veltaris::BatchPlan plan;
    try {
        plan.users = veltaris::ReadBatchList(argv[3]);
    } catch (const msg_exception& e) {
        std::printf("%s\n", e.what());
        return 4;
    }
    plan.reportPath = argv[4];
    Settings settings(argv[5]);
    veltaris::BatchRunner(printed, api, settings, printed, plan).Run();
    return 0;
}
