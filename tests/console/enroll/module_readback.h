#pragma once
// What a virtual module holds, read back through a PKCS#11 session of the
// test's own (the virtual token library's function list, taken with dlsym,
// never the program's module layer), and the checks of an enrolled module
// with the openssl command.
#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

namespace enroll_test {

struct ModuleObject {
    std::string label;
    std::string id;
    std::string value;    // certificates: the DER certificate
    std::string ecParams; // keys
    std::string ecPoint;  // public keys: the DER OCTET STRING around the point
};

struct ModuleContents {
    bool present = false;     // a module is plugged in at the slot
    bool initialized = false; // CKF_TOKEN_INITIALIZED
    std::string label;        // all 32 bytes of the token label
    bool pinAccepted = false; // the user PIN logged in
    // Every object of the class on the module (private keys only with the
    // user PIN accepted).
    std::vector<ModuleObject> privateKeys;
    std::vector<ModuleObject> publicKeys;
    std::vector<ModuleObject> certificates;
};

// The token label that every enrolled module carries, blank-padded.
std::string EnrolledTokenLabel();

ModuleContents ReadModule(CK_SLOT_ID slot, const std::string& pin);

// Prepares a module as an earlier run of someone else would have: initialises
// it with the label, SO PIN and user PIN; generates a P-256 key pair labelled
// and identified by `alias`. CKR_OK or the failing code.
CK_RV InitializeModule(CK_SLOT_ID slot, const std::string& soPin, const std::string& pin,
                       const std::string& label);
// Whether the module takes `soPin` as its security-officer PIN: CKR_OK or the
// failing code.
CK_RV LogInAsSecurityOfficer(CK_SLOT_ID slot, const std::string& soPin);
// Sessions open on the virtual token in this process now (-1 when it cannot tell).
long OpenModuleSessions();
// C_Initialize minus C_Finalize of the virtual token in this process (-1 when it cannot tell).
long ModuleLibraryInitializations();
// C_Finalize of the virtual token, for a library that a failed C_Finalize left initialised.
CK_RV FinalizeModuleLibrary();
CK_RV GenerateKeyPair(CK_SLOT_ID slot, const std::string& pin, const std::string& alias);
// Destroys the module's certificates labelled `alias`.
CK_RV DestroyCertificates(CK_SLOT_ID slot, const std::string& pin, const std::string& alias);

// The DER SubjectPublicKeyInfo of an EC public key object.
std::string PublicKeyInfo(const ModuleObject& publicKey);

// The openssl command's view of a DER certificate: whether it verifies
// against the CA file, its public key as DER SubjectPublicKeyInfo, its
// subject in RFC 2253 form, its key usage line.
struct CertificateCheck {
    bool verifies = false;
    std::string verifyOutput;
    std::string publicKeyInfo;
    std::string subject;
    std::string keyUsage;
    std::string serial;   // upper-case hexadecimal without separators
    std::string notAfter; // "YYYY-MM-DD HH:MM:SSZ"
};
CertificateCheck CheckCertificate(const std::string& der, const std::string& caFile);

// Runs a shell command; its exit status, and its output (stdout and stderr).
int RunCommand(const std::string& command, std::string* output = nullptr);

} // namespace enroll_test
