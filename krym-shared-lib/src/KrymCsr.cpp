// KrymHelper: certificate requests signed by the module.
#include "KrymHelper.h"

#include <mbedtls/ecp.h>
#include <mbedtls/error.h>
#include <mbedtls/oid.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509.h>

#include <cstring>

#include "KrymCsrWriter.h"
#include "KrymPublicKey.h"
#include "KrymRandom.h"
#include "KrymSign.h"

namespace {

// Room for the finished PEM text, terminating NUL included. A longer request makes the PEM writer
// fail instead of truncating.
const size_t s_uPemRoom = 4096;

// Only the three known usage flags are mapped; any other bits in usage are ignored. A result of 0
// means iWriteCSR adds no key-usage extension at all.
unsigned char u8X509KeyUsage(int usage)
{
    unsigned char u8Bits = 0;
    if (usage & KeyUsage_DigitalSignature)
        u8Bits |= MBEDTLS_X509_KU_DIGITAL_SIGNATURE;
    if (usage & KeyUsage_CertSign)
        u8Bits |= MBEDTLS_X509_KU_KEY_CERT_SIGN;
    if (usage & KeyUsage_NonRepudiation)
        u8Bits |= MBEDTLS_X509_KU_NON_REPUDIATION;
    return u8Bits;
}

// CKA_KEY_TYPE of any length: the first byte when it is neither 4 bytes nor
// a CK_ULONG (the value is known to be non-empty).
CK_KEY_TYPE keyTypeFrom(const std::vector<unsigned char>& value)
{
    CK_KEY_TYPE keyType = 0;
    return bKeyTypeFrom(value, &keyType) ? keyType : value[0];
}

bool bCurveFromParams(const std::vector<unsigned char>& params, mbedtls_ecp_group_id* pGroup)
{
    // Three bytes are the least that holds a tag, a one-byte length and one byte of OID.
    if (params.size() < 3)
        return false;
    mbedtls_asn1_buf oid;
    oid.tag = params[0];
    // Only a one-byte (short-form) length is read. The bound check below keeps the OID inside the
    // vector. Example: 10 bytes of params with params[1] == 8 take bytes 2..9 as the OID.
    oid.len = params[1];
    oid.p = const_cast<unsigned char*>(params.data()) + 2;
    if (oid.len <= params.size() - 2 && mbedtls_oid_get_ec_grp(&oid, pGroup) == 0)
        return true;
    static const unsigned char s_abCurve25519[4] = {0x00, 0x03, 0x65, 0x70};
    static const unsigned char s_abCurve448[4] = {0x00, 0x03, 0x65, 0x71};
    // Parameters that mbed TLS does not map to a group are compared, from offset 2, with two fixed
    // four-byte patterns. Both patterns need at least six bytes.
    if (params.size() < 6)
        return false;
    if (memcmp(params.data() + 2, s_abCurve25519, 4) == 0) {
        *pGroup = MBEDTLS_ECP_DP_CURVE25519;
        return true;
    }
    if (memcmp(params.data() + 2, s_abCurve448, 4) == 0) {
        *pGroup = MBEDTLS_ECP_DP_CURVE448;
        return true;
    }
    return false;
}

// The contents of the DER OCTET STRING around the encoded point.
bool bPointFromOctetString(const std::vector<unsigned char>& value, const unsigned char** ppPoint, size_t* pLength)
{
    if (value.empty() || value[0] != MBEDTLS_ASN1_OCTET_STRING)
        return false;
    // mbedtls_asn1_get_len reads a short- or long-form length and fails when that length runs past
    // pEnd. The point is therefore always inside value, but it is valid only while value stays
    // unchanged.
    unsigned char* p = const_cast<unsigned char*>(value.data()) + 1;
    const unsigned char* pEnd = value.data() + value.size();
    size_t length = 0;
    if (mbedtls_asn1_get_len(&p, pEnd, &length) != 0)
        return false;
    *ppPoint = p;
    *pLength = length;
    return true;
}

} // namespace

CK_RV KrymHelper::iCreateCSR(CK_SLOT_ID slotId, const std::string& subject, const unsigned char* pId,
                             size_t idLength, const std::string& pin, std::string& err, std::string& pem,
                             int usage)
{
    // pem is cleared first, so every failure path leaves it empty.
    pem.clear();
    OperationGuard operation;
    PublicKey publicKey;
    // The session is serial and read-only and is logged in as the user with pin. The guard closes
    // it and finalises the library on every return.
    CK_RV rv = iBeginOperation(operation, err, slotId, CKF_SERIAL_SESSION, &pin);
    if (rv != CKR_OK)
        return rv;
    SessionGuard& sessionGuard = operation.session;

    CK_OBJECT_HANDLE ahObjects[s_uSearchCapacity];
    CK_ULONG ulCount = s_uSearchCapacity;
    // The search fills at most s_uSearchCapacity handles. When several private keys share the ID,
    // the first one returned is used.
    rv = iFindObjectsById(&sessionGuard.hSession, CKO_PRIVATE_KEY, ahObjects, &ulCount, pId, idLength);
    if (rv != CKR_OK)
        return rv;
    if (ulCount == 0) {
        err = "No private key found with the supplied ID.";
        return CKR_FUNCTION_FAILED;
    }
    const CK_OBJECT_HANDLE hPrivateKey = ahObjects[0];

    ulCount = s_uSearchCapacity;
    // The public key is found by the same ID and supplies the key that goes into the request; the
    // private key only signs.
    rv = iFindObjectsById(&sessionGuard.hSession, CKO_PUBLIC_KEY, ahObjects, &ulCount, pId, idLength);
    if (rv != CKR_OK)
        return rv;
    if (ulCount == 0) {
        err = "No public key found with the supplied ID.";
        return CKR_FUNCTION_FAILED;
    }
    const CK_OBJECT_HANDLE hPublicKey = ahObjects[0];

    std::vector<unsigned char> keyTypeValue;
    rv = iGetAttributeValue(err, sessionGuard.hSession, hPublicKey, CKA_KEY_TYPE, keyTypeValue);
    if (rv != CKR_OK)
        return rv;
    // An empty value is refused here because keyTypeFrom reads value[0] unchecked.
    if (keyTypeValue.empty()) {
        err = "Key type value invalid.";
        return CKR_DATA_INVALID;
    }
    const CK_KEY_TYPE keyType = keyTypeFrom(keyTypeValue);
    // Only RSA and EC keys can be put into a request; any other key type fails without touching
    // publicKey.
    if (keyType == CKK_RSA)
        rv = iLoadRsaPublicKey(err, sessionGuard.hSession, hPublicKey, &publicKey.pk);
    else if (keyType == CKK_EC)
        rv = iLoadEcPublicKey(err, sessionGuard.hSession, hPublicKey, &publicKey.pk);
    else {
        err = "Not a public key.";
        return CKR_FUNCTION_FAILED;
    }
    if (rv != CKR_OK)
        return rv;

    // iWriteCSR returns an mbed TLS code, not a CKR value, so it is translated below.
    int iResult = iWriteCSR(sessionGuard, &publicKey.pk, hPrivateKey, subject, pem, usage);
    if (iResult != 0) {
        char szText[256];
        // The mbed TLS text goes only to the log; the caller then sees a fixed message and
        // CKR_FUNCTION_FAILED.
        mbedtls_strerror(iResult, szText, sizeof(szText));
        err = szText;
        m_log.log(halvor::LOG_FAILURE, err);
        err = "Failed to sign the CSR.";
        return CKR_FUNCTION_FAILED;
    }
    return CKR_OK;
}

CK_RV KrymHelper::iLoadRsaPublicKey(std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hPublicKey,
                                    mbedtls_pk_context* pKey)
{
    CK_ATTRIBUTE aTemplate[] = {
        {CKA_MODULUS, nullptr, 0},
        {CKA_PUBLIC_EXPONENT, nullptr, 0},
    };
    // This first call passes no buffers and only learns both lengths. The second call, below,
    // fetches the bytes into vectors sized from them.
    CK_RV rv = g_pFunctionList->C_GetAttributeValue(hSession, hPublicKey, aTemplate, 2);
    if (rv != CKR_OK) {
        m_log.log(halvor::LOG_FAILURE, "C_GetAttributeValue failed while determining size, 0x%lx", rv);
        return rv;
    }
    // A length above KRYM_MAX_ATTRIBUTE_LENGTH is refused before any vector is sized from it.
    if (!bAttributeLengthUsable(aTemplate[0]) || !bAttributeLengthUsable(aTemplate[1])) {
        err = "Failed to load public key.";
        return CKR_FUNCTION_FAILED;
    }
    std::vector<unsigned char> modulus(aTemplate[0].ulValueLen);
    std::vector<unsigned char> exponent(aTemplate[1].ulValueLen);
    aTemplate[0].pValue = modulus.data();
    aTemplate[1].pValue = exponent.data();
    rv = g_pFunctionList->C_GetAttributeValue(hSession, hPublicKey, aTemplate, 2);
    if (rv != CKR_OK) {
        m_log.log(halvor::LOG_FAILURE, "C_GetAttributeValue failed while retrieving values, 0x%lx", rv);
        return rv;
    }

    int iResult = mbedtls_pk_setup(pKey, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
    if (iResult == 0) {
        mbedtls_rsa_context* pRsa = mbedtls_pk_rsa(*pKey);
        mbedtls_mpi n, e;
        mbedtls_mpi_init(&n);
        mbedtls_mpi_init(&e);
        // An empty or unreadable exponent is replaced by 65537 rather than failing the load.
        if (exponent.empty() || mbedtls_mpi_read_binary(&e, exponent.data(), exponent.size()) != 0)
            mbedtls_mpi_lset(&e, 65537);
        iResult = mbedtls_mpi_read_binary(&n, modulus.data(), modulus.size());
        // The modulus and exponent are copied into the RSA context, completed and checked as a
        // public key. Each step runs only if the one before it succeeded.
        if (iResult == 0)
            iResult = mbedtls_rsa_import(pRsa, &n, nullptr, nullptr, nullptr, &e);
        if (iResult == 0)
            iResult = mbedtls_rsa_complete(pRsa);
        if (iResult == 0)
            iResult = mbedtls_rsa_check_pubkey(pRsa);
        // n and e are freed on every path once initialised, because the RSA context holds its own
        // copies.
        mbedtls_mpi_free(&n);
        mbedtls_mpi_free(&e);
    }
    if (iResult != 0) {
        err = "Failed to load public key.";
        return CKR_FUNCTION_FAILED;
    }
    return CKR_OK;
}

CK_RV KrymHelper::iLoadEcPublicKey(std::string& err, CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hPublicKey,
                                   mbedtls_pk_context* pKey)
{
    std::vector<unsigned char> params;
    // Every failure here returns CKR_FUNCTION_FAILED. err is set only where iGetAttributeValue
    // sets it.
    if (iGetAttributeValue(err, hSession, hPublicKey, CKA_EC_PARAMS, params) != CKR_OK)
        return CKR_FUNCTION_FAILED;
    mbedtls_ecp_group_id group = MBEDTLS_ECP_DP_NONE;
    if (!bCurveFromParams(params, &group))
        return CKR_FUNCTION_FAILED;
    if (mbedtls_pk_setup(pKey, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) != 0)
        return CKR_FUNCTION_FAILED;
    mbedtls_ecp_keypair* pEc = mbedtls_pk_ec(*pKey);
    // The group must be loaded before the point is read, because reading the point needs the
    // curve's sizes.
    if (mbedtls_ecp_group_load(&pEc->grp, group) != 0)
        return CKR_FUNCTION_FAILED;

    std::vector<unsigned char> pointValue;
    if (iGetAttributeValue(err, hSession, hPublicKey, CKA_EC_POINT, pointValue) != CKR_OK)
        return CKR_FUNCTION_FAILED;
    const unsigned char* pPoint = nullptr;
    size_t pointLength = 0;
    // CKA_EC_POINT arrives wrapped in an OCTET STRING; only its contents are the encoded point.
    if (!bPointFromOctetString(pointValue, &pPoint, &pointLength))
        return CKR_FUNCTION_FAILED;
    if (mbedtls_ecp_point_read_binary(&pEc->grp, &pEc->Q, pPoint, pointLength) != 0)
        return CKR_FUNCTION_FAILED;
    return CKR_OK;
}

int KrymHelper::iWriteCSR(SessionGuard& guard, mbedtls_pk_context* pKey, CK_OBJECT_HANDLE hPrivateKey,
                          const std::string& subject, std::string& pem, int usage)
{
    // The sign context lives on this stack frame, and the writer keeps a pointer to it. Both go
    // away together when the function returns.
    KrymSignContext signContext = {hPrivateKey, guard.hSession, this, pKey};
    KrymCsrWriter writer;
    mbedtls_x509write_csr_set_md_alg(&writer.csr, MBEDTLS_MD_SHA256);
    mbedtls_x509write_csr_set_key(&writer.csr, pKey);
    // The signing callback is chosen by key kind, matching the OID choice iWriteKrymCsrDer makes
    // from the same test.
    writer.pfnSign = mbedtls_pk_can_do(pKey, MBEDTLS_PK_RSA) ? iSignWithRsaKey : iSignWithEcKey;
    writer.pSignContext = &signContext;

    const unsigned char u8KeyUsage = u8X509KeyUsage(usage);
    // The key-usage extension is added only when at least one known usage bit is set.
    if (u8KeyUsage != 0) {
        int iResult = mbedtls_x509write_csr_set_key_usage(&writer.csr, u8KeyUsage);
        if (iResult != 0)
            return iResult;
    }
    return iWriteCSRPem(writer, subject, pem);
}

int KrymHelper::iWriteCSRPem(KrymCsrWriter& writer, const std::string& subject, std::string& pem)
{
    // The subject uses mbed TLS's comma-separated name form, for example "CN=name,O=org". A string
    // it cannot parse fails here.
    int iResult = mbedtls_x509write_csr_set_subject_name(&writer.csr, subject.c_str());
    if (iResult != 0) {
        m_log.log(halvor::LOG_FAILURE, "Failed to set csr subject name: %d", iResult);
        return iResult;
    }
    std::vector<unsigned char> buffer(s_uPemRoom, 0);
    // The module's random generator is passed through to the signing callback.
    iResult = iWriteKrymCsrPem(writer, buffer.data(), buffer.size(), mbedtls_ctr_drbg_random, pKrymRandom());
    if (iResult != 0) {
        m_log.log(halvor::LOG_FAILURE, "Failed to write csr: %d", iResult);
        return iResult;
    }
    // This relies on the NUL terminator the PEM writer puts after the text.
    pem.assign(reinterpret_cast<const char*>(buffer.data()));
    return 0;
}
