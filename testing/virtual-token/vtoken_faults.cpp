// The call gate's bookkeeping: per-function call counts, the VTOKEN_FAIL
// rules (failure codes and ending the process), the VTOKEN_TRACE call trace,
// and the counters that tests read to prove that nothing was left open.
#include "vtoken.h"
#include "vtoken_os.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vt {
namespace {

// The exit status of a process that a rule ended.
const int kCrashStatus = 86;

enum class Action {
    Fail,        // return the rule's code, do nothing else
    Exit,        // end the process when the call starts: nothing of it happens
    ExitAfter,   // end the process when the call has done its work, before it returns
    ExitInSave,  // end the process halfway through writing the module's state
    Pause,       // wait before the call until the state directory's "paused" file is gone
};

struct Fault {
    std::string function;
    unsigned long ulCall = 0;  // 1-based
    bool bFromThenOn = false;
    Action action = Action::Fail;
    CK_RV rv = CKR_OK;
};

// A call that is to end the process after its work (exit-after) or while it
// writes the module's state (exit-in-save). Kept with the thread that makes
// it; not in thread-local storage, which the leak checker cannot scan once
// the library has been unloaded.
struct PendingExit {
    bool bActive = false;
    bool bInSave = false;
    std::thread::id thread;
    Call call;
};

struct Faults {
    std::mutex mutex;
    PendingExit pendingExit;
    std::string sSpec;
    std::vector<Fault> faults;
    std::map<std::string, unsigned long> calls;
    std::string sTracePath;
    int iTraceFd = -1;
    long lInitialized = 0;
    long lOpenSessions = 0;
    unsigned long ulLeftAtFinalize = 0;
};

Faults& faults()
{
    static Faults s_faults;
    return s_faults;
}

bool bPendingHere(const Faults& f)
{
    return f.pendingExit.bActive && f.pendingExit.thread == std::this_thread::get_id();
}

bool bParseAction(const std::string& sText, Fault* pFault)
{
    if (sText == "exit")
        pFault->action = Action::Exit;
    else if (sText == "exit-after")
        pFault->action = Action::ExitAfter;
    else if (sText == "exit-in-save")
        pFault->action = Action::ExitInSave;
    else if (sText == "pause")
        pFault->action = Action::Pause;
    else {
        char* pszEnd = nullptr;
        pFault->rv = strtoul(sText.c_str(), &pszEnd, 0);
        return !sText.empty() && *pszEnd == '\0';
    }
    return true;
}

// "C_Sign@3=0x5" fails the third call once; "C_Sign@3+=0x5" every call from
// the third on; "C_Sign@3=exit" ends the process at the third call. Several
// rules are separated by commas; a rule that does not parse is ignored.
std::vector<Fault> parse(const std::string& sSpec)
{
    std::vector<Fault> parsed;
    std::istringstream in(sSpec);
    std::string sRule;
    while (std::getline(in, sRule, ',')) {
        size_t uAt = sRule.find('@');
        size_t uEquals = sRule.find('=');
        if (uAt == std::string::npos || uEquals == std::string::npos || uEquals < uAt)
            continue;
        Fault fault;
        fault.function = sRule.substr(0, uAt);
        std::string sCall = sRule.substr(uAt + 1, uEquals - uAt - 1);
        fault.bFromThenOn = !sCall.empty() && sCall.back() == '+';
        fault.ulCall = strtoul(sCall.c_str(), nullptr, 10);
        if (bParseAction(sRule.substr(uEquals + 1), &fault))
            parsed.push_back(fault);
    }
    return parsed;
}

// Takes up a changed VTOKEN_FAIL (counting starts afresh) and VTOKEN_TRACE.
void vReadEnvironment(Faults& f)
{
    const char* pszSpec = getenv("VTOKEN_FAIL");
    std::string sSpec = pszSpec ? pszSpec : "";
    if (sSpec != f.sSpec) {
        f.sSpec = sSpec;
        f.faults = parse(sSpec);
        f.calls.clear();
    }
    const char* pszTrace = getenv("VTOKEN_TRACE");
    std::string sTrace = pszTrace ? pszTrace : "";
    if (sTrace != f.sTracePath) {
        if (f.iTraceFd >= 0)
            close(f.iTraceFd);
        f.sTracePath = sTrace;
        f.iTraceFd = sTrace.empty() ? -1 : iOpenForAppend(sTrace);
    }
}

// One line per call, written straight to the file (no buffer that a crash
// could lose): "C_Login#2 0x0", or "C_CreateObject#1 exit" for the call that
// ended the process.
void vTrace(const Faults& f, const Call& call, const char* pszResult)
{
    if (f.iTraceFd < 0)
        return;
    char acLine[128];
    int iLength = snprintf(acLine, sizeof(acLine), "%s#%lu %s\n", call.pszFunction, call.ulOrdinal, pszResult);
    if (iLength > 0 && write(f.iTraceFd, acLine, static_cast<size_t>(iLength)) < 0) {
        // Nothing to do: a trace that cannot be written must not change the call.
    }
}

[[noreturn]] void vEndProcess(const Faults& f, const Call& call)
{
    vTrace(f, call, "exit");
    _exit(kCrashStatus);
}

const Fault* pMatchingFault(const Faults& f, const char* pszFunction, unsigned long ulCall)
{
    for (const Fault& fault : f.faults)
        if (fault.function == pszFunction
            && (ulCall == fault.ulCall || (fault.bFromThenOn && ulCall > fault.ulCall)))
            return &fault;
    return nullptr;
}

void vWriteCounters(const Faults& f)
{
    const std::string sDir = sStateDir();
    if (sDir.empty())
        return;
    std::ostringstream out;
    out << "open_sessions " << f.lOpenSessions << "\n"
        << "initialized " << f.lInitialized << "\n"
        << "sessions_left_at_finalize " << f.ulLeftAtFinalize << "\n";
    // Only for people and scripts to look at: no need to wait for the disk.
    bWriteAtomically(sDir + "/counters", out.str(), false);
}

// A paused call: writes "FUNCTION#N" to the state directory's file "paused"
// and waits, holding no lock, until someone has removed that file; then the
// call runs as usual. To its caller the call is under way all that time.
void vPause(const Call& call)
{
    const std::string sDir = sStateDir();
    if (sDir.empty())
        return;
    const std::string sPath = sDir + "/paused";
    if (!bWriteAtomically(sPath, std::string(call.pszFunction) + "#" + std::to_string(call.ulOrdinal) + "\n",
                          false))
        return;
    struct stat st;
    while (stat(sPath.c_str(), &st) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Call beginCountedCall(const char* pszFunction, bool* pbPause)
{
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    vReadEnvironment(f);
    Call call;
    call.pszFunction = pszFunction;
    call.ulOrdinal = ++f.calls[pszFunction];
    const Fault* pFault = pMatchingFault(f, pszFunction, call.ulOrdinal);
    if (pFault == nullptr)
        return call;
    switch (pFault->action) {
    case Action::Fail:
        call.bInjected = true;
        call.rvInjected = pFault->rv;
        break;
    case Action::Pause:
        *pbPause = true;
        break;
    case Action::Exit:
        vEndProcess(f, call);
    case Action::ExitAfter:
    case Action::ExitInSave:
        // bSaveToken and rvEndCall of this thread act on it.
        f.pendingExit.bActive = true;
        f.pendingExit.bInSave = pFault->action == Action::ExitInSave;
        f.pendingExit.thread = std::this_thread::get_id();
        f.pendingExit.call = call;
        break;
    }
    return call;
}

} // namespace

Call beginCall(const char* pszFunction)
{
    bool bPause = false;
    const Call call = beginCountedCall(pszFunction, &bPause);
    if (bPause)
        vPause(call);
    return call;
}

CK_RV rvEndCall(const Call& call, CK_RV rv)
{
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    // exit-after, and exit-in-save of a call that wrote no state: the call's
    // work is done, its caller never learns the result.
    if (bPendingHere(f))
        vEndProcess(f, call);
    char acResult[32];
    snprintf(acResult, sizeof(acResult), "0x%lx", static_cast<unsigned long>(rv));
    vTrace(f, call, acResult);
    return rv;
}

bool bCrashInSave()
{
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    return bPendingHere(f) && f.pendingExit.bInSave;
}

void vCrashNow()
{
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    vEndProcess(f, f.pendingExit.call);
}

void vCountInitialize(int iDelta)
{
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.lInitialized += iDelta;
    vWriteCounters(f);
}

void vCountSessions(long lDelta)
{
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.lOpenSessions += lDelta;
    vWriteCounters(f);
}

void vCountLeftAtFinalize(unsigned long ulCount)
{
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.ulLeftAtFinalize += ulCount;
    vWriteCounters(f);
}

} // namespace vt

// Query functions for tests that load the module into their own process.
VT_EXPORT long vtoken_open_sessions(void)
{
    std::lock_guard<std::mutex> lock(vt::faults().mutex);
    return vt::faults().lOpenSessions;
}

VT_EXPORT long vtoken_initialized(void)
{
    std::lock_guard<std::mutex> lock(vt::faults().mutex);
    return vt::faults().lInitialized;
}

VT_EXPORT unsigned long vtoken_sessions_left_at_finalize(void)
{
    std::lock_guard<std::mutex> lock(vt::faults().mutex);
    return vt::faults().ulLeftAtFinalize;
}

VT_EXPORT unsigned long vtoken_calls(const char* pszFunction)
{
    std::lock_guard<std::mutex> lock(vt::faults().mutex);
    auto it = vt::faults().calls.find(pszFunction);
    return it == vt::faults().calls.end() ? 0 : it->second;
}

// Starts the call counts of VTOKEN_FAIL and the finalise counter afresh.
VT_EXPORT void vtoken_reset_counters(void)
{
    std::lock_guard<std::mutex> lock(vt::faults().mutex);
    vt::faults().calls.clear();
    vt::faults().ulLeftAtFinalize = 0;
}
