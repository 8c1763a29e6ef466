#pragma once
// Proof that an enrolled module works: its key pair signs a fresh random
// challenge, and the certificate stored beside the key verifies the signature.
#include <string>

#include "KrymHelper.h"

// What the certificate on the module says about itself, for a report.
struct KrymCertificateFacts {
    std::string serial;   // the serial number, upper-case hexadecimal with colons between bytes
    std::string notAfter; // the end of its validity, "YYYY-MM-DDTHH:MM:SSZ"
};

// Logs in to the module as the user (read-only session), reads the certificate
// with the label and ID, has the private key with the ID sign the SHA-256
// hash of 32 random bytes (CKM_ECDSA, or CKM_RSA_PKCS over the DigestInfo,
// as a certificate request is signed) and verifies the signature with the
// certificate's public key through mbed TLS.
// Returns 0 only when the signature verifies; pFacts is then filled in.
// Otherwise the library's code (initialisation, login, search) or
// CKR_FUNCTION_FAILED (no certificate or key, certificate unreadable, the
// key cannot sign, the signature does not verify), with the reason in `err`;
// CKR_GENERAL_ERROR without a loaded library.
CK_RV iVerifyKeyWithCertificate(KrymHelper& helper, std::string& err, CK_SLOT_ID slotId, const std::string& pin,
                                const std::string& label, const unsigned char* pId, size_t idLength,
                                KrymCertificateFacts* pFacts);
