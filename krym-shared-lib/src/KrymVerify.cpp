// The module's key pair checked against its certificate with a fresh challenge.
#include "KrymVerify.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/md.h>

#include <cstdio>
#include <vector>

#include "KrymCertificateParse.h"
#include "KrymRandom.h"
#include "KrymSign.h"

namespace {

// Length of the random challenge. It is hashed with SHA-256 before signing, so its size does not
// change the length of what is signed.
const size_t s_uChallengeLength = 32;

// Serial bytes as upper-case hex pairs joined by colons: for example, 0x01 0xAB give "01:AB", and
// an empty serial gives an empty string. Four bytes hold ":XX" and its NUL.
std::string szSerialText(const mbedtls_x509_buf& serial)
{
    std::string text;
    char acByte[4];
    for (size_t i = 0; i < serial.len; ++i) {
        std::snprintf(acByte, sizeof(acByte), i == 0 ? "%02X" : ":%02X", serial.p[i]);
        text += acByte;
    }
    return text;
}

// The 20-character UTC form plus its NUL fits in 32 characters.
std::string szTimeText(const mbedtls_x509_time& time)
{
    char acText[32];
    std::snprintf(acText, sizeof(acText), "%04d-%02d-%02dT%02d:%02d:%02dZ", time.year, time.mon, time.day, time.hour,
                  time.min, time.sec);
    return acText;
}

// The single object of the class with the label and ID (certificate) or the
// ID (private key); CKR_FUNCTION_FAILED with `pszNone` when there is none.
CK_RV rvFindFirst(KrymHelper& helper, std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_CLASS objectClass,
                  const std::string* pLabel, const unsigned char* pId, size_t idLength, const char* pszNone,
                  CK_OBJECT_HANDLE* phObject)
{
    CK_OBJECT_HANDLE ahObjects[s_uSearchCapacity];
    // ulCount carries the capacity in and the number found out; only the first match is used, even
    // when there are several.
    CK_ULONG ulCount = s_uSearchCapacity;
    CK_RV rv = pLabel != nullptr ? helper.iFindObjectsByLabelAndId(&hSession, objectClass, ahObjects, &ulCount, *pLabel,
                                                                   pId, idLength)
                                 : helper.iFindObjectsById(&hSession, objectClass, ahObjects, &ulCount, pId, idLength);
    if (rv != CKR_OK) {
        err = "Failed to search the device for the enrolled objects.";
        return rv;
    }
    // A search that succeeds but matches nothing is a failure, reported with the caller's own
    // text.
    if (ulCount == 0) {
        err = pszNone;
        return CKR_FUNCTION_FAILED;
    }
    *phObject = ahObjects[0];
    return CKR_OK;
}

// The certificate's value, parsed.
CK_RV rvReadCertificate(KrymHelper& helper, std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hCert,
                        ParsedCertificate& parsed)
{
    // On failure, whatever iGetAttributeValue put in `err` is replaced with the text below.
    std::vector<unsigned char> value;
    CK_RV rv = helper.iGetAttributeValue(err, hSession, hCert, CKA_VALUE, value);
    // An empty value also counts as a failure, returned as CKR_FUNCTION_FAILED because the module
    // reported no error code.
    if (rv != CKR_OK || value.empty()) {
        err = "Failed to read the certificate on the device.";
        return rv != CKR_OK ? rv : CKR_FUNCTION_FAILED;
    }
    if (mbedtls_x509_crt_parse_der(&parsed.crt, value.data(), value.size()) != 0) {
        err = "The certificate on the device could not be read.";
        return CKR_FUNCTION_FAILED;
    }
    return CKR_OK;
}

// The module's signature over the hash, DER-encoded as mbed TLS verifies it.
CK_RV rvSignOnModule(KrymHelper& helper, std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey,
                     const mbedtls_pk_context* pCertificateKey, const unsigned char* pHash, size_t hashLength,
                     std::vector<unsigned char>& signature)
{
    // The certificate's public key, not a key read from the module, decides the signing path and,
    // for EC, the coordinate size.
    KrymSignContext context = {hKey, hSession, &helper, pCertificateKey};
    // The callbacks may write up to KRYM_SIGNATURE_ROOM bytes; the vector is then shrunk to the
    // real length.
    signature.assign(KRYM_SIGNATURE_ROOM, 0);
    size_t signatureLength = 0;
    int iResult = -1;
    // A key that is neither EC nor RSA leaves iResult at -1 and ends in failure.
    if (mbedtls_pk_can_do(pCertificateKey, MBEDTLS_PK_ECKEY))
        iResult = iSignWithEcKey(&context, MBEDTLS_MD_SHA256, pHash, hashLength, signature.data(), &signatureLength,
                                 nullptr, nullptr);
    else if (mbedtls_pk_can_do(pCertificateKey, MBEDTLS_PK_RSA))
        iResult = iSignWithRsaKey(&context, MBEDTLS_MD_SHA256, pHash, hashLength, signature.data(), &signatureLength,
                                  nullptr, nullptr);
    if (iResult != 0) {
        err = "The device's key could not sign the challenge.";
        return CKR_FUNCTION_FAILED;
    }
    signature.resize(signatureLength);
    return CKR_OK;
}

} // namespace

// Works in a fixed order. The certificate comes first, because its parsed public key chooses the
// signing mechanism; then the private key is found by ID; then a fresh challenge is signed in the
// module and checked with mbed TLS. Each failure returns at once with its own text, and the guard
// then closes the session and the library.
CK_RV iVerifyKeyWithCertificate(KrymHelper& helper, std::string& err, CK_SLOT_ID slotId, const std::string& pin,
                                const std::string& label, const unsigned char* pId, size_t idLength,
                                KrymCertificateFacts* pFacts)
{
    OperationGuard operation;
    // A read-only session is enough, since only searches, reads and signing happen here.
    CK_RV rv = helper.iBeginOperation(operation, err, slotId, CKF_SERIAL_SESSION, &pin, "Failed to initialize.");
    if (rv != CKR_OK)
        return rv;
    const CK_SESSION_HANDLE hSession = operation.session.hSession;

    CK_OBJECT_HANDLE hCert = CK_INVALID_HANDLE;
    rv = rvFindFirst(helper, err, hSession, CKO_CERTIFICATE, &label, pId, idLength,
                     "The device holds no certificate for its key.", &hCert);
    if (rv != CKR_OK)
        return rv;
    // `parsed` must outlive both signing and verification, since both use its public key.
    ParsedCertificate parsed;
    rv = rvReadCertificate(helper, err, hSession, hCert, parsed);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE hKey = CK_INVALID_HANDLE;
    // There is no label here: the private key is matched by ID alone, so a key with a different
    // label still pairs with the certificate.
    rv = rvFindFirst(helper, err, hSession, CKO_PRIVATE_KEY, nullptr, pId, idLength,
                     "The device holds no private key for its certificate.", &hKey);
    if (rv != CKR_OK)
        return rv;

    // A challenge never signed before: the signature cannot be one kept from
    // an earlier check.
    unsigned char abChallenge[s_uChallengeLength];
    unsigned char abHash[32];
    // The generator must already be seeded, which the KrymHelper constructor does. Both sign
    // callbacks and mbedtls_pk_verify take the 32-byte hash.
    if (mbedtls_ctr_drbg_random(pKrymRandom(), abChallenge, sizeof(abChallenge)) != 0
        || mbedtls_md(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), abChallenge, sizeof(abChallenge), abHash) != 0) {
        err = "Failed to make a challenge for the device.";
        return CKR_FUNCTION_FAILED;
    }
    std::vector<unsigned char> signature;
    rv = rvSignOnModule(helper, err, hSession, hKey, &parsed.crt.pk, abHash, sizeof(abHash), signature);
    if (rv != CKR_OK)
        return rv;
    // Verifying with the certificate's key shows that the module's private key belongs to that
    // certificate; a key from another pair fails here.
    if (mbedtls_pk_verify(&parsed.crt.pk, MBEDTLS_MD_SHA256, abHash, sizeof(abHash), signature.data(), signature.size())
        != 0) {
        err = "The signature of the device's key does not verify with its certificate.";
        return CKR_FUNCTION_FAILED;
    }
    // The facts are filled in only once the signature has verified.
    if (pFacts != nullptr) {
        pFacts->serial = szSerialText(parsed.crt.serial);
        pFacts->notAfter = szTimeText(parsed.crt.valid_to);
    }
    return CKR_OK;
}
