// bench-batch: times the program's list enrollment without a window (the
// same run that the list window starts on its thread): it logs in with the
// software key, enrolls the users of a list file (--list, read as the list
// window reads it) or given on the command line one after another, plugging
// in a new virtual module whenever the list asks for one, and prints
//   batch_user_ms MS        per user, from the start of its enrollment to its
//                           verified end (the wait for its module excluded)
//   batch_rss_first_kb KB   resident memory after the 20th user (or the last,
//                           in a shorter list)
//   batch_rss_half_kb KB    the same after half the list (when that is more
//                           than 20 users)
//   batch_rss_last_kb KB    the same after the last user
// and at the same points
//   batch_heap_used_*_kb KB the heap the process holds allocated by glibc's
//                           count over all its arenas: the program, its
//                           libraries and the in-process virtual module alike,
//                           and the freed blocks that each thread's cache of
//                           the allocator keeps (GLIBC_TUNABLES=
//                           glibc.malloc.tcache_count=0 leaves the blocks in
//                           use only)
//   batch_heap_free_*_kb KB freed heap that the allocator keeps in its arenas
//                           and has not given back to the system
//   batch_threads_* N       the threads of the process
// The environment is bench/lib.sh's (KRYM_LIBRARY, VTOKEN_DIR, the key).
#include <malloc.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "AdminLogin.h"
#include "BatchList.h"
#include "BatchRun.h"
#include "EnrollmentSettings.h"
#include "ILogTarget.h"
#include "LogFormat.h"
#include "ProcedureReport.h"
#include "VeltarisApiHelper.h"
#include "krym.h"
#include "webauthn_binding.h"

namespace {

using Clock = std::chrono::steady_clock;

// A number field of /proc/self/status ("VmRSS:", "Threads:").
long StatusField(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

// Prints the resident memory and the heap figures as `<figure>_<point>_kb`.
void PrintMemory(const char* point)
{
    const struct mallinfo2 heap = mallinfo2();
    std::printf("batch_rss_%s_kb %ld\n", point, StatusField("VmRSS:"));
    std::printf("batch_threads_%s %ld\n", point, StatusField("Threads:"));
    std::printf("batch_heap_used_%s_kb %zu\n", point, (heap.uordblks + heap.hblkhd) / 1024);
    std::printf("batch_heap_free_%s_kb %zu\n", point, heap.fordblks / 1024);
}

struct Quiet : halvor::ILogTarget, veltaris::IProcedureReport {
    void log(int level, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        halvor::vLogFormatted(*this, level, format, args);
        va_end(args);
    }
    void log(int level, const std::string& text) override
    {
        if (level >= halvor::LOG_ERROR)
            std::fprintf(stderr, "bench-batch: %s\n", text.c_str());
    }
    void Status(const std::string&) override {}
    void Result(WorkerEventKind kind, const std::string& text) override
    {
        loggedIn = kind == WorkerEventKind::LoginSucceeded;
        if (!loggedIn)
            std::fprintf(stderr, "bench-batch: %s\n", text.c_str());
    }
    void AskReissue() override {}
    bool loggedIn = false;
};

// Plugs in a new module for each user and times each user's enrollment.
class Desk : public veltaris::IBatchObserver {
public:
    Desk(size_t users, std::string modulePrefix) : m_users(users), m_modulePrefix(std::move(modulePrefix)) {}

    void UserState(size_t index, veltaris::BatchUserState state, const std::string& detail) override
    {
        using veltaris::BatchUserState;
        if (state == BatchUserState::InsertModule) {
            const std::string slots = std::string(std::getenv("VTOKEN_DIR")) + "/slots";
            std::ofstream(slots + ".new") << "1 " << m_modulePrefix << index << "\n";
            std::rename((slots + ".new").c_str(), slots.c_str());
        } else if (state == BatchUserState::Enrolling) {
            m_start = Clock::now();
        } else if (state == BatchUserState::Done) {
            std::printf("batch_user_ms %.3f\n",
                        std::chrono::duration<double, std::milli>(Clock::now() - m_start).count());
            const size_t done = index + 1;
            if (done == 20 || (done < 20 && done == m_users))
                PrintMemory("first");
            if (done == m_users / 2 && done > 20)
                PrintMemory("half");
            if (done == m_users)
                PrintMemory("last");
        } else if (state == BatchUserState::Failed) {
            std::fprintf(stderr, "bench-batch: user %zu failed: %s\n", index, detail.c_str());
            failed = true;
        }
    }
    void ModulePresenceChanged(size_t, veltaris::ModulePresence) override {}
    void Status(size_t, const std::string&) override {}
    void Finished(const veltaris::BatchSummary&) override {}
    bool failed = false;

private:
    size_t m_users;
    std::string m_modulePrefix;
    Clock::time_point m_start;
};

struct Settings : veltaris::IEnrollmentSettings {
    std::string soPin;
    veltaris::SecretText SecurityOfficerPin() override { return veltaris::SecretText(std::string(soPin)); }
    std::string MissingSecurityOfficerPinText() override { return "no SO PIN"; }
};

} // namespace

int main(int argc, char** argv)
{
    std::string admin, url, report;
    std::string modulePrefix = "BATCH-"; // the new modules' serials: the prefix and the user's place
    Settings settings;
    veltaris::BatchPlan plan;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--admin" && i + 1 < argc)
            admin = argv[++i];
        else if (arg == "--url" && i + 1 < argc)
            url = argv[++i];
        else if (arg == "--so-pin" && i + 1 < argc)
            settings.soPin = argv[++i];
        else if (arg == "--report" && i + 1 < argc)
            report = argv[++i];
        else if (arg == "--module-prefix" && i + 1 < argc)
            modulePrefix = argv[++i];
        else if (arg == "--list" && i + 1 < argc) {
            try {
                plan.users = veltaris::ReadBatchList(argv[++i]);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench-batch: %s\n", e.what());
                return 2;
            }
        }
        else {
            veltaris::BatchUser user;
            user.email = arg;
            plan.users.push_back(user);
        }
    }
    if (admin.empty() || url.empty() || report.empty() || plan.users.empty()) {
        std::fprintf(stderr, "usage: %s --admin EMAIL --url URL --so-pin PIN --report FILE [--module-prefix TEXT] "
                             "{--list LIST | USER...}\n", argv[0]);
        return 2;
    }
    if (webauthn_load() != 0 || iLoadKrymLib(&g_hKrymLib) != 0) {
        std::fprintf(stderr, "bench-batch: the WebAuthn or module library did not load\n");
        return 1;
    }
    VeltarisApiHelper api;
    api.SetServerURL(url);
    Quiet quiet;
    veltaris::RunAdminLogin(quiet, api, admin);
    if (!quiet.loggedIn)
        return 1;
    plan.reportPath = report;
    plan.pollInterval = std::chrono::milliseconds(10);
    Desk desk(plan.users.size(), modulePrefix);
    veltaris::BatchRunner(desk, api, settings, quiet, std::move(plan)).Run();
    return desk.failed ? 1 : 0;
}
