// EC key pair generation and CKM_ECDSA signing.
#include "vtoken_entry.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/entropy.h>
#include <mbedtls/oid.h>

namespace vt {
namespace {

struct Random {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    bool bSeeded = false;
};

Random& random()
{
    static Random s_random;
    return s_random;
}

} // namespace

int iRandom(void* /*pContext*/, unsigned char* pOut, size_t length)
{
    Random& r = random();
    if (!r.bSeeded) {
        mbedtls_entropy_init(&r.entropy);
        mbedtls_ctr_drbg_init(&r.drbg);
        static const unsigned char s_abPersonal[] = "virtual token";
        int iResult = mbedtls_ctr_drbg_seed(&r.drbg, mbedtls_entropy_func, &r.entropy, s_abPersonal,
                                            sizeof(s_abPersonal) - 1);
        if (iResult != 0)
            return iResult;
        r.bSeeded = true;
    }
    return mbedtls_ctr_drbg_random(&r.drbg, pOut, length);
}

} // namespace vt

namespace {

const char* const s_pszShapeXLeadingZero = "x-leading-zero";

struct KeyPair {
    mbedtls_ecp_keypair key;
    KeyPair() { mbedtls_ecp_keypair_init(&key); }
    ~KeyPair() { mbedtls_ecp_keypair_free(&key); }
};

struct Numbers {
    mbedtls_mpi r, s, d;
    Numbers() { mbedtls_mpi_init(&r); mbedtls_mpi_init(&s); mbedtls_mpi_init(&d); }
    ~Numbers() { mbedtls_mpi_free(&r); mbedtls_mpi_free(&s); mbedtls_mpi_free(&d); }
};

size_t uCoordinateSize(const mbedtls_ecp_group& group)
{
    return (group.pbits + 7) / 8;
}

bool bGroupFromParams(const vt::Bytes& params, mbedtls_ecp_group_id* pGroup)
{
    if (params.size() < 2 || params[0] != MBEDTLS_ASN1_OID || params[1] != params.size() - 2)
        return false;
    mbedtls_asn1_buf oid;
    oid.tag = params[0];
    oid.len = params[1];
    oid.p = const_cast<unsigned char*>(params.data()) + 2;
    return mbedtls_oid_get_ec_grp(&oid, pGroup) == 0;
}

// DER OCTET STRING around the uncompressed point.
vt::Bytes ecPointAttribute(const KeyPair& pair)
{
    unsigned char abPoint[2 * MBEDTLS_ECP_MAX_BYTES + 1];
    size_t length = 0;
    mbedtls_ecp_point_write_binary(&pair.key.grp, &pair.key.Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &length, abPoint,
                                   sizeof(abPoint));
    vt::Bytes value = {MBEDTLS_ASN1_OCTET_STRING};
    if (length >= 128)
        value.push_back(0x81);
    value.push_back(static_cast<unsigned char>(length));
    value.insert(value.end(), abPoint, abPoint + length);
    return value;
}

bool bXHasLeadingZero(const KeyPair& pair)
{
    unsigned char abX[MBEDTLS_ECP_MAX_BYTES];
    size_t size = uCoordinateSize(pair.key.grp);
    return mbedtls_mpi_write_binary(&pair.key.Q.X, abX, size) == 0 && abX[0] == 0;
}

vt::Bytes ulongBytes(CK_ULONG ulValue)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&ulValue);
    return vt::Bytes(p, p + sizeof(ulValue));
}

void vTakeTemplate(vt::Object& object, const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount)
{
    for (CK_ULONG i = 0; i < ulCount; ++i)
        object.attributes[pTemplate[i].type] =
            vt::normalised(pTemplate[i].type, pTemplate[i].pValue, pTemplate[i].ulValueLen);
}

void vSetDefault(vt::Object& object, CK_ATTRIBUTE_TYPE type, const vt::Bytes& value)
{
    if (object.attributes.count(type) == 0)
        object.attributes[type] = value;
}

// True when the signature has the shape that VTOKEN_SIGNATURE_SHAPE asks for.
bool bHasShape(const unsigned char* pR, const unsigned char* pS, const std::string& sShape)
{
    if (sShape == "r-leading-zero")
        return pR[0] == 0;
    if (sShape == "s-leading-zero")
        return pS[0] == 0;
    if (sShape == "r-high-bit")
        return (pR[0] & 0x80) != 0;
    if (sShape == "s-high-bit")
        return (pS[0] & 0x80) != 0;
    if (sShape == "no-high-bit")
        return (pR[0] & 0x80) == 0 && (pS[0] & 0x80) == 0;
    return true;
}

} // namespace

CK_RV vt_C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pPublicTemplate,
                           CK_ULONG ulPublicCount, CK_ATTRIBUTE_PTR pPrivateTemplate, CK_ULONG ulPrivateCount,
                           CK_OBJECT_HANDLE_PTR phPublicKey, CK_OBJECT_HANDLE_PTR phPrivateKey)
{
    VT_ENTER("C_GenerateKeyPair");
    VT_SESSION(pSession, hSession);
    if (pMechanism == nullptr || phPublicKey == nullptr || phPrivateKey == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (pMechanism->mechanism != CKM_EC_KEY_PAIR_GEN)
        return CKR_MECHANISM_INVALID;
    if (!vt::bUserLoggedIn(pSession->slot))
        return CKR_USER_NOT_LOGGED_IN;

    vt::Object publicKey, privateKey;
    vTakeTemplate(publicKey, pPublicTemplate, ulPublicCount);
    vTakeTemplate(privateKey, pPrivateTemplate, ulPrivateCount);
    if ((publicKey.bIsTokenObject() || privateKey.bIsTokenObject()) && !pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    auto params = publicKey.attributes.find(CKA_EC_PARAMS);
    if (params == publicKey.attributes.end())
        return CKR_TEMPLATE_INCOMPLETE;
    mbedtls_ecp_group_id group = MBEDTLS_ECP_DP_NONE;
    if (!bGroupFromParams(params->second, &group))
        return CKR_CURVE_NOT_SUPPORTED;

    KeyPair pair;
    const bool bWantLeadingZero = vt::sKeyShape() == s_pszShapeXLeadingZero;
    do {
        mbedtls_ecp_keypair_free(&pair.key);
        mbedtls_ecp_keypair_init(&pair.key);
        if (mbedtls_ecp_gen_key(group, &pair.key, vt::iRandom, nullptr) != 0)
            return CKR_FUNCTION_FAILED;
    } while (bWantLeadingZero && !bXHasLeadingZero(pair));

    const vt::Bytes ecParams = params->second;
    publicKey.attributes[CKA_CLASS] = ulongBytes(CKO_PUBLIC_KEY);
    publicKey.attributes[CKA_KEY_TYPE] = ulongBytes(CKK_EC);
    publicKey.attributes[CKA_EC_POINT] = ecPointAttribute(pair);
    vSetDefault(publicKey, CKA_PRIVATE, {CK_FALSE});
    vSetDefault(publicKey, CKA_TOKEN, {CK_FALSE});

    vt::Bytes scalar(uCoordinateSize(pair.key.grp));
    mbedtls_mpi_write_binary(&pair.key.d, scalar.data(), scalar.size());
    privateKey.attributes[CKA_CLASS] = ulongBytes(CKO_PRIVATE_KEY);
    privateKey.attributes[CKA_KEY_TYPE] = ulongBytes(CKK_EC);
    privateKey.attributes[CKA_EC_PARAMS] = ecParams;
    privateKey.attributes[CKA_VALUE] = scalar;
    vSetDefault(privateKey, CKA_PRIVATE, {CK_TRUE});
    vSetDefault(privateKey, CKA_TOKEN, {CK_FALSE});
    vSetDefault(privateKey, CKA_SENSITIVE, {CK_TRUE});
    vSetDefault(privateKey, CKA_SIGN, {CK_TRUE});

    publicKey.handle = pSessionToken->nextHandle++;
    privateKey.handle = pSessionToken->nextHandle++;
    publicKey.owner = privateKey.owner = hSession;
    pSessionToken->objects.push_back(publicKey);
    pSessionToken->objects.push_back(privateKey);
    vt::vSaveToken(*pSessionToken);
    *phPublicKey = publicKey.handle;
    *phPrivateKey = privateKey.handle;
    return CKR_OK;
}

CK_RV vt_C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    VT_ENTER("C_SignInit");
    VT_SESSION(pSession, hSession);
    if (pMechanism == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (pSession->signActive)
        return CKR_OPERATION_ACTIVE;
    const vt::Object* pKey = vt::pFindObject(*pSessionToken, *pSession, hKey);
    if (pKey == nullptr || pKey->ulValue(CKA_CLASS, CKO_DATA) != CKO_PRIVATE_KEY)
        return CKR_KEY_HANDLE_INVALID;
    if (pMechanism->mechanism != CKM_ECDSA)
        return CKR_MECHANISM_INVALID;
    if (pKey->ulValue(CKA_KEY_TYPE, CKK_RSA) != CKK_EC)
        return CKR_KEY_TYPE_INCONSISTENT;
    if (!pKey->bFlag(CKA_SIGN, false))
        return CKR_KEY_FUNCTION_NOT_PERMITTED;
    pSession->signActive = true;
    pSession->signKey = hKey;
    return CKR_OK;
}

CK_RV vt_C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                CK_ULONG_PTR pulSignatureLen)
{
    VT_ENTER("C_Sign");
    VT_SESSION(pSession, hSession);
    if (!pSession->signActive)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (pData == nullptr || pulSignatureLen == nullptr) {
        pSession->signActive = false;
        return CKR_ARGUMENTS_BAD;
    }
    const vt::Object* pKey = vt::pFindObject(*pSessionToken, *pSession, pSession->signKey);
    mbedtls_ecp_group_id group = MBEDTLS_ECP_DP_NONE;
    if (pKey == nullptr || !bGroupFromParams(pKey->attributes.at(CKA_EC_PARAMS), &group)) {
        pSession->signActive = false;
        return CKR_KEY_HANDLE_INVALID;
    }
    mbedtls_ecp_group grp;
    mbedtls_ecp_group_init(&grp);
    mbedtls_ecp_group_load(&grp, group);
    const size_t size = uCoordinateSize(grp);
    const bool bTruncate = vt::sSignatureShape() == "truncated";
    const CK_ULONG ulLength = 2 * size - (bTruncate ? 1 : 0);
    if (pSignature == nullptr || *pulSignatureLen < ulLength) {
        mbedtls_ecp_group_free(&grp);
        const CK_RV rv = pSignature == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        *pulSignatureLen = ulLength;
        return rv;
    }
    Numbers n;
    const vt::Bytes& scalar = pKey->attributes.at(CKA_VALUE);
    unsigned char abRaw[2 * MBEDTLS_ECP_MAX_BYTES];
    int iResult = mbedtls_mpi_read_binary(&n.d, scalar.data(), scalar.size());
    // Signs until the configured shape comes up (fresh randomness each time).
    do {
        if (iResult == 0)
            iResult = mbedtls_ecdsa_sign(&grp, &n.r, &n.s, &n.d, pData, ulDataLen, vt::iRandom, nullptr);
        if (iResult == 0)
            iResult = mbedtls_mpi_write_binary(&n.r, abRaw, size);
        if (iResult == 0)
            iResult = mbedtls_mpi_write_binary(&n.s, abRaw + size, size);
    } while (iResult == 0 && !bHasShape(abRaw, abRaw + size, vt::sSignatureShape()));
    mbedtls_ecp_group_free(&grp);
    pSession->signActive = false;
    if (iResult != 0)
        return CKR_FUNCTION_FAILED;
    memcpy(pSignature, abRaw, ulLength);
    *pulSignatureLen = ulLength;
    return CKR_OK;
}
