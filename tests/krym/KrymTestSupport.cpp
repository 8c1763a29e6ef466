/*
 * Helpers behind the module tests. RecordingLog keeps each log line as a level and text pair,
 * which the bHas queries search. The file and command helpers give each test scratch files and
 * openssl output. The vtoken functions look up the virtual token's query entry points in the
 * loaded library by name on every call. rvInitToken drives the module through g_pFunctionList, so
 * it reaches whatever list is installed at that moment, and it brackets its work in its own
 * C_Initialize and C_Finalize pair.
 */
#include "KrymTestSupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "LogFormat.h"
#include "temp_dir.h"

namespace krymtest {

void RecordingLog::log(int level, const char* format, ...)
{
    // Hands the printf-style arguments and this target to halvor::vLogFormatted; only the string
    // overload below stores records.
    va_list args;
    va_start(args, format);
    halvor::vLogFormatted(*this, level, format, args);
    va_end(args);
}

void RecordingLog::log(int level, const std::string& text)
{
    records.emplace_back(level, text);
}

bool RecordingLog::bHas(int level, const std::string& text) const
{
    // Both level and text must match exactly. Records are kept in arrival order and may repeat, so
    // one match is enough.
    for (const auto& record : records)
        if (record.first == level && record.second == text)
            return true;
    return false;
}

bool RecordingLog::bHasPrefix(int level, const std::string& prefix) const
{
    // compare gives non-zero when the record is shorter than the prefix, so such records never
    // match; an empty prefix matches any record of that level.
    for (const auto& record : records)
        if (record.first == level && record.second.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

std::string sMakeTempDir(const std::string& tag)
{
    return veltaris_test::MakeTempDir("krym-" + tag);
}

void vWriteFile(const std::string& path, const std::string& text)
{
    // Any earlier content is truncated, and binary mode keeps line endings byte for byte. If the
    // file cannot be opened, nothing is written and no error is reported.
    std::ofstream out(path, std::ios::trunc | std::ios::binary);
    out << text;
}

std::string sReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty result.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int iRun(const std::string& command, std::string* pOutput)
{
    // 2>&1 folds stderr into the captured text, so messages from a failing command show up in
    // *pOutput.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    // On popen failure the result is -1 and *pOutput is left untouched.
    if (pipe == nullptr)
        return -1;
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    // pclose waits for the command to end and gives its raw wait status.
    int status = pclose(pipe);
    if (pOutput)
        *pOutput = output;
#ifdef _WIN32
    // The command interpreter's exit code itself.
    return status;
#else
    // A normal exit decodes to 0..255; a command ended by a signal reports -1, the same as a popen
    // failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string sMakeCertificatePem(const std::string& dir, const std::string& commonName)
{
    const std::string cert = dir + "/cert.pem";
    std::string output;
    // -nodes leaves the key unencrypted, so no passphrase is asked for. The key lands in
    // dir/cert-key.pem beside dir/cert.pem, and the single quotes keep paths with spaces in one
    // argument.
    int status = iRun("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj '/CN="
                          + commonName + "' -keyout '" + dir + "/cert-key.pem' -out '" + cert + "'",
                      &output);
    // The exception message carries openssl's combined output.
    if (status != 0)
        throw std::runtime_error("openssl req failed: " + output);
    return sReadFile(cert);
}

namespace {
template <typename F>
F symbol(const char* name)
{
    // The symbol is looked up afresh on every call. With no library handle the lookup is skipped
    // and the same exception is thrown.
    void* p = g_hKrymLib ? pFindKrymPlatformSymbol(g_hKrymLib, name) : nullptr;
    if (p == nullptr)
        throw std::runtime_error(std::string("virtual token query missing: ") + name);
    return reinterpret_cast<F>(p);
}
} // namespace

long lVtokenOpenSessions() { return symbol<long (*)()>("vtoken_open_sessions")(); }
long lVtokenInitialized() { return symbol<long (*)()>("vtoken_initialized")(); }
unsigned long ulVtokenSessionsLeftAtFinalize()
{
    return symbol<unsigned long (*)()>("vtoken_sessions_left_at_finalize")();
}
unsigned long ulVtokenCalls(const char* function)
{
    return symbol<unsigned long (*)(const char*)>("vtoken_calls")(function);
}
void vVtokenResetCounters() { symbol<void (*)()>("vtoken_reset_counters")(); }

CK_RV rvInitToken(CK_SLOT_ID slot, const std::string& soPin, const std::string& userPin, const std::string& label)
{
    CK_FUNCTION_LIST_PTR p = g_pFunctionList;
    CK_RV rv = p->C_Initialize(nullptr);
    if (rv != CKR_OK)
        return rv;
    // PKCS#11 token labels are exactly 32 bytes, padded with spaces and with no terminator. A
    // label "abc" becomes 3 bytes followed by 29 spaces, and a 40-byte label is cut to its first
    // 32.
    unsigned char paddedLabel[32];
    memset(paddedLabel, ' ', sizeof(paddedLabel));
    memcpy(paddedLabel, label.data(), label.size() < 32 ? label.size() : 32);
    // Each later step runs only while rv stays CKR_OK, so the first failing code is the one
    // returned.
    rv = p->C_InitToken(slot, (CK_UTF8CHAR_PTR)soPin.data(), soPin.size(), paddedLabel);
    CK_SESSION_HANDLE session = 0;
    if (rv == CKR_OK)
        rv = p->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv == CKR_OK) {
        // The user PIN is set from a security officer login, hence CKU_SO before C_InitPIN.
        rv = p->C_Login(session, CKU_SO, (CK_UTF8CHAR_PTR)soPin.data(), soPin.size());
        if (rv == CKR_OK)
            rv = p->C_InitPIN(session, (CK_UTF8CHAR_PTR)userPin.data(), userPin.size());
        // The session is closed whether or not login or C_InitPIN succeeded, because it was
        // opened.
        p->C_CloseSession(session);
    }
    // Runs on every path after a successful C_Initialize, so the token is left finalised for the
    // next caller.
    p->C_Finalize(nullptr);
    return rv;
}

} // namespace krymtest
