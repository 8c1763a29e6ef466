#pragma once
// Object-level access to a security module: sessions and login, object
// search, attributes, key pair generation, certificate import and
// module-signed certificate requests. Every operation initialises the library
// at its start and finalises it at its end.
#include <mbedtls/pk.h>

#include <string>
#include <vector>

#include "ILogTarget.h"
#include "KrymGuards.h"
#include "KrymLength.h"
#include "krym.h"

enum KeyKind {
    KeyKind_NistPrime = 0,
    KeyKind_Koblitz = 1,
    KeyKind_Brainpool = 2,
    KeyKind_Curve25519 = 3,
    KeyKind_Curve448 = 4
};

// Key usage flags of iCreateCSR.
enum KeyUsage {
    KeyUsage_DigitalSignature = 1,
    KeyUsage_CertSign = 2,
    KeyUsage_NonRepudiation = 4
};

// The longest attribute value, in bytes, taken from a module. Keys and
// certificates are far smaller; a longer (or unavailable) length that a
// module reports is refused instead of being allocated.
constexpr CK_ULONG KRYM_MAX_ATTRIBUTE_LENGTH = 64 * 1024;

// Handles taken per C_FindObjects call by the searches that look at every
// match (a module holds a few objects per label or ID).
constexpr size_t s_uSearchCapacity = 16;

// What KrymHelper::iReplaceCertificate left on the module.
enum ReplaceOutcome {
    ReplaceOutcome_Unchanged = 0, // the module holds what it held before (the old certificate, if any)
    ReplaceOutcome_Replaced = 1,  // the new certificate is in place of the old one
    ReplaceOutcome_NoneLeft = 2   // the old certificate is gone and the new one could not be stored
};

struct KrymCsrWriter;
struct ParsedCertificate;

class KrymHelper {
public:
    // Seeds the process-wide random generator once; throws std::runtime_error
    // "Failed to initialize rnd." when that fails.
    explicit KrymHelper(halvor::ILogTarget& log);

    // The start of every operation on the module: C_Initialize, a session on
    // the slot with `flags` and, when `pPin` is given, a login as the user
    // (iOpenSessionAndLogin). Returns the code of the step that failed, with
    // its text in `err`. A failed C_Initialize is logged and explained with
    // `pszInitializeFailure` when that is given, else returned as it is.
    CK_RV iBeginOperation(OperationGuard& operation, std::string& err, CK_SLOT_ID slotId, CK_FLAGS flags,
                          const std::string* pPin, const char* pszInitializeFailure = nullptr);
    CK_RV iOpenSessionAndLogin(SessionGuard& guard, std::string& err, CK_SLOT_ID slotId,
                               const std::string& pin, CK_USER_TYPE userType, CK_FLAGS flags);
    CK_RV iFindObjectsById(CK_SESSION_HANDLE* phSession, CK_OBJECT_CLASS objectClass,
                           CK_OBJECT_HANDLE* phObjects, CK_ULONG* pulCount, const unsigned char* pId,
                           size_t idLength);
    CK_RV iFindObjectsByLabel(CK_SESSION_HANDLE* phSession, CK_OBJECT_CLASS objectClass,
                              CK_OBJECT_HANDLE* phObjects, CK_ULONG* pulCount, const std::string& label);
    CK_RV iFindObjectsByLabelAndId(CK_SESSION_HANDLE* phSession, CK_OBJECT_CLASS objectClass,
                                   CK_OBJECT_HANDLE* phObjects, CK_ULONG* pulCount, const std::string& label,
                                   const unsigned char* pId, size_t idLength);
    // `err` is written only when the module reports a length that no
    // attribute can have.
    CK_RV iGetAttributeValue(std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                             CK_ATTRIBUTE_TYPE type, std::vector<unsigned char>& value);
    CK_RV iGenerateKeyPair(std::string& err, CK_SLOT_ID slotId, const std::string& pin,
                           const std::string& label, const std::string& id, KeyKind kind, CK_ULONG bits,
                           bool token, bool privateKeyPrivate, bool privateKeyExtractable);
    CK_RV iGenerateKeyPairInSession(CK_SESSION_HANDLE hSession, const std::string& label,
                                    const std::string& id, KeyKind kind, CK_ULONG bits,
                                    bool publicToken, bool publicPrivate, bool privateToken,
                                    bool privatePrivate, bool privateExtractable,
                                    CK_OBJECT_HANDLE* phPublicKey, CK_OBJECT_HANDLE* phPrivateKey);
    CK_RV iImportCertificate(std::string& err, CK_SLOT_ID slotId, const std::string& label,
                             const unsigned char* pId, size_t idLength, const std::string& certificate,
                             bool isFile);
    // Puts the certificate (PEM or DER text) in place of the module's
    // certificate with the label and ID, all in one read-write session logged
    // in as the user: the old certificate is found again there, its value
    // kept, destroyed, and the new one created right after. When the creation
    // fails, the old certificate is stored again from its value. Nothing is
    // changed when the text is no certificate, or when the session, the
    // search or the destruction fails. `pOutcome` says what the module holds
    // afterwards, also on failure; `err` says what failed. With no old
    // certificate on the module the new one is simply stored.
    CK_RV iReplaceCertificate(std::string& err, CK_SLOT_ID slotId, const std::string& pin,
                              const std::string& label, const unsigned char* pId, size_t idLength,
                              const std::string& certificate, ReplaceOutcome* pOutcome);

    // Certificate request for the key pair with the ID, signed by the module.
    CK_RV iCreateCSR(CK_SLOT_ID slotId, const std::string& subject, const unsigned char* pId,
                     size_t idLength, const std::string& pin, std::string& err, std::string& pem,
                     int usage);
    CK_RV iLoadRsaPublicKey(std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hPublicKey,
                            mbedtls_pk_context* pKey);
    CK_RV iLoadEcPublicKey(std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hPublicKey,
                           mbedtls_pk_context* pKey);
    int iWriteCSR(SessionGuard& guard, mbedtls_pk_context* pKey, CK_OBJECT_HANDLE hPrivateKey,
                  const std::string& subject, std::string& pem, int usage);
    int iWriteCSRPem(KrymCsrWriter& writer, const std::string& subject, std::string& pem);

    halvor::ILogTarget& logTarget() { return m_log; }

private:
    CK_BBOOL* pFlag(bool bValue) { return bValue ? &m_bTrue : &m_bFalse; }
    bool bLibraryLoaded(std::string& err) const;
    // Parses a certificate to be stored; on failure logs the parser's text
    // and returns CKR_FUNCTION_FAILED with "Failed to read PEM file.".
    CK_RV rvParseCertificate(std::string& err, ParsedCertificate& parsed, const std::string& certificate,
                             bool isFile);
    // C_CreateObject of a public X.509 certificate token object with the
    // label and ID, from a parsed certificate.
    CK_RV rvCreateCertificate(CK_SESSION_HANDLE hSession, const std::string& label, const unsigned char* pId,
                              size_t idLength, const ParsedCertificate& parsed);
    // False (and logged) for a length above KRYM_MAX_ATTRIBUTE_LENGTH,
    // CK_UNAVAILABLE_INFORMATION included.
    bool bAttributeLengthUsable(const CK_ATTRIBUTE& attribute);

    // Attribute templates point at these (a template needs their addresses).
    CK_BBOOL m_bTrue = CK_TRUE;
    CK_BBOOL m_bFalse = CK_FALSE;
    halvor::ILogTarget& m_log;
};
