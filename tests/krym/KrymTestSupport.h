#pragma once
// Shared pieces of the module layer's tests: a recording log target, scratch
// directories, running commands, and the virtual token's control functions.
#include <string>
#include <utility>
#include <vector>

#include "ILogTarget.h"
#include "krym.h"

namespace krymtest {

class RecordingLog : public halvor::ILogTarget {
public:
    void log(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    void log(int level, const std::string& text) override;
    bool bHas(int level, const std::string& text) const;
    bool bHasPrefix(int level, const std::string& prefix) const;
    void vClear() { records.clear(); }
    std::vector<std::pair<int, std::string>> records;
};

// A fresh directory under the system's temporary directory.
std::string sMakeTempDir(const std::string& tag);
void vWriteFile(const std::string& path, const std::string& text);
std::string sReadFile(const std::string& path);
// Runs a shell command; its exit status, output (stdout and stderr) in *pOutput.
int iRun(const std::string& command, std::string* pOutput = nullptr);

// A self-signed P-256 certificate made with the openssl command: PEM text.
std::string sMakeCertificatePem(const std::string& dir, const std::string& commonName);

// Query functions of the loaded virtual token (through g_hKrymLib).
long lVtokenOpenSessions();
long lVtokenInitialized();
unsigned long ulVtokenSessionsLeftAtFinalize();
unsigned long ulVtokenCalls(const char* function);
void vVtokenResetCounters();

// Initialises the token in the slot and sets its user PIN, through PKCS#11.
CK_RV rvInitToken(CK_SLOT_ID slot, const std::string& soPin, const std::string& userPin,
                  const std::string& label);

} // namespace krymtest
