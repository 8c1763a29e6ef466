// The public keys of a certificate and of a module's key pair, for telling
// whether the certificate belongs to the key pair.
#include "KrymCertificateKey.h"

#include <mbedtls/pk.h>

#include "KrymCertificateParse.h"
#include "KrymPublicKey.h"

namespace {

// Room for the SubjectPublicKeyInfo of any key that the module holds (an RSA
// key of 8192 bits needs about 1100 bytes).
const size_t s_uKeyInfoRoom = 2048;

// mbed TLS writes the DER at the end of the buffer; returns 0 or its code.
int iWriteKeyInfo(mbedtls_pk_context* pKey, std::vector<unsigned char>& der)
{
    std::vector<unsigned char> buffer(s_uKeyInfoRoom);
    int iLength = mbedtls_pk_write_pubkey_der(pKey, buffer.data(), buffer.size());
    if (iLength < 0)
        return iLength;
    der.assign(buffer.end() - iLength, buffer.end());
    return 0;
}

} // namespace

int iCertificatePublicKeyDer(const std::string& certificate, std::vector<unsigned char>& der)
{
    ParsedCertificate parsed;
    int iResult = iParseCertificateForImport(&parsed, certificate, false);
    if (iResult != 0)
        return iResult;
    return iWriteKeyInfo(&parsed.crt.pk, der);
}

CK_RV iReadPublicKeyDer(KrymHelper& helper, std::string& err, CK_SLOT_ID slotId,
                        const std::string& pin, const unsigned char* pId, size_t idLength,
                        std::vector<unsigned char>& der)
{
    der.clear();
    OperationGuard operation;
    CK_RV rv = helper.iBeginOperation(operation, err, slotId, CKF_SERIAL_SESSION, &pin,
                                      "Failed to initialize.");
    if (rv != CKR_OK)
        return rv;
    SessionGuard& sessionGuard = operation.session;

    CK_OBJECT_HANDLE ahObjects[s_uSearchCapacity];
    CK_ULONG ulCount = s_uSearchCapacity;
    rv = helper.iFindObjectsById(&sessionGuard.hSession, CKO_PUBLIC_KEY, ahObjects, &ulCount, pId,
                                 idLength);
    if (rv != CKR_OK) {
        err = "Failed to find the public key.";
        return rv;
    }
    if (ulCount == 0) {
        err = "No public key found with the supplied ID.";
        return CKR_FUNCTION_FAILED;
    }

    std::vector<unsigned char> keyTypeValue;
    rv = helper.iGetAttributeValue(err, sessionGuard.hSession, ahObjects[0], CKA_KEY_TYPE,
                                   keyTypeValue);
    CK_KEY_TYPE keyType = 0;
    if (rv != CKR_OK || !bKeyTypeFrom(keyTypeValue, &keyType)) {
        err = "Failed to load public key.";
        return CKR_FUNCTION_FAILED;
    }
    PublicKey publicKey;
    if (keyType == CKK_EC)
        rv = helper.iLoadEcPublicKey(err, sessionGuard.hSession, ahObjects[0], &publicKey.pk);
    else if (keyType == CKK_RSA)
        rv = helper.iLoadRsaPublicKey(err, sessionGuard.hSession, ahObjects[0], &publicKey.pk);
    else
        rv = CKR_FUNCTION_FAILED;
    if (rv != CKR_OK || iWriteKeyInfo(&publicKey.pk, der) != 0) {
        der.clear();
        err = "Failed to load public key.";
        return CKR_FUNCTION_FAILED;
    }
    return CKR_OK;
}
