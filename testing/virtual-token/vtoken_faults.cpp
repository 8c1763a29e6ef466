// Failure injection (VTOKEN_FAIL) and the counters that tests read to prove
// that nothing was left open.
#include "vtoken.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vt {
namespace {

struct Fault {
    std::string function;
    unsigned long ulCall = 0;  // 1-based
    bool bFromThenOn = false;
    CK_RV rv = CKR_OK;
};

struct Faults {
    std::mutex mutex;
    std::string sSpec;
    std::vector<Fault> faults;
    std::map<std::string, unsigned long> calls;
    long lInitialized = 0;
    long lOpenSessions = 0;
    unsigned long ulLeftAtFinalize = 0;
};

Faults& faults()
{
    static Faults s_faults;
    return s_faults;
}

// "C_Sign@3=0x5" fails the third call once; "C_Sign@3+=0x5" every call from
// the third on. Several rules are separated by commas.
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
        fault.rv = strtoul(sRule.c_str() + uEquals + 1, nullptr, 0);
        parsed.push_back(fault);
    }
    return parsed;
}

void vWriteCounters(const Faults& f)
{
    const std::string sDir = sStateDir();
    if (sDir.empty())
        return;
    std::ofstream out(sDir + "/counters", std::ios::trunc);
    out << "open_sessions " << f.lOpenSessions << "\n"
        << "initialized " << f.lInitialized << "\n"
        << "sessions_left_at_finalize " << f.ulLeftAtFinalize << "\n";
}

} // namespace

CK_RV rvInjected(const char* pszFunction)
{
    Faults& f = faults();
    std::lock_guard<std::mutex> lock(f.mutex);
    const char* pszSpec = getenv("VTOKEN_FAIL");
    std::string sSpec = pszSpec ? pszSpec : "";
    if (sSpec != f.sSpec) {
        f.sSpec = sSpec;
        f.faults = parse(sSpec);
        f.calls.clear();
    }
    unsigned long ulCall = ++f.calls[pszFunction];
    for (const Fault& fault : f.faults)
        if (fault.function == pszFunction
            && (ulCall == fault.ulCall || (fault.bFromThenOn && ulCall > fault.ulCall)))
            return fault.rv;
    return CKR_OK;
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
