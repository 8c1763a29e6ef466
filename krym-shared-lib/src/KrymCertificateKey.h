#pragma once
// Whether a certificate belongs to a key pair on the module: the public key
// that a certificate carries and the public key of the module's key pair, both
// as DER SubjectPublicKeyInfo written by mbed TLS, so that two encodings of
// the same key compare equal.
#include <string>
#include <vector>

#include "KrymHelper.h"

// The SubjectPublicKeyInfo of the certificate (PEM or DER text). Returns 0,
// or mbed TLS's negative code when the text is not a certificate.
int iCertificatePublicKeyDer(const std::string& certificate, std::vector<unsigned char>& der);

// The SubjectPublicKeyInfo of the public key with the ID on the module, read
// through a read-only session logged in as user (CKA_EC_PARAMS and
// CKA_EC_POINT of an EC key, modulus and exponent of an RSA key). Returns 0;
// CKR_GENERAL_ERROR without a loaded library; the library's code when it
// cannot be initialised, the session or login fails or the search fails;
// CKR_FUNCTION_FAILED when there is no public key with the ID or it cannot be
// read as a key. `err` says what failed in each of these cases.
CK_RV iReadPublicKeyDer(KrymHelper& helper, std::string& err, CK_SLOT_ID slotId,
                        const std::string& pin, const unsigned char* pId, size_t idLength,
                        std::vector<unsigned char>& der);
