// The random generator and EC key pair generation.
#include "vtoken_ec.h"
#include "vtoken_entry.h"

#include <mbedtls/asn1.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/entropy.h>
#include <mbedtls/oid.h>

namespace vt {
namespace {

// An entropy source and a CTR_DRBG, seeded on the first request for random bytes.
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

// Has the mbedtls RNG callback signature, with the context unused, and returns an mbedtls code
// where nonzero means failure. A failed seeding leaves bSeeded false, so the next call tries
// again.
int iRandom(void* /*pContext*/, unsigned char* pOut, size_t length)
{
    Random& r = random();
    if (!r.bSeeded) {
        mbedtls_entropy_init(&r.entropy);
        mbedtls_ctr_drbg_init(&r.drbg);
        // sizeof - 1 leaves the terminating NUL out of the personalisation data.
        static const unsigned char s_abPersonal[] = "virtual token";
        int iResult = mbedtls_ctr_drbg_seed(&r.drbg, mbedtls_entropy_func, &r.entropy, s_abPersonal,
                                            sizeof(s_abPersonal) - 1);
        if (iResult != 0)
            return iResult;
        r.bSeeded = true;
    }
    return mbedtls_ctr_drbg_random(&r.drbg, pOut, length);
}

size_t uCoordinateSize(const mbedtls_ecp_group& group)
{
    // Bytes of one coordinate, rounded up: P-256 has 256 bits and gives 32, P-521 has 521 bits and
    // gives 66.
    return (group.pbits + 7) / 8;
}

bool bGroupFromParams(const Bytes& params, mbedtls_ecp_group_id* pGroup)
{
    // Accepts only a DER OID with a one-byte short length equal to the bytes that follow; an OID
    // body of 10 bytes needs 12 bytes in all, with params[1] == 10. Any other encoding gives
    // false.
    if (params.size() < 2 || params[0] != MBEDTLS_ASN1_OID || params[1] != params.size() - 2)
        return false;
    mbedtls_asn1_buf oid;
    oid.tag = params[0];
    oid.len = params[1];
    // The OID buffer points into params without a copy, so it is valid only while params lives.
    oid.p = const_cast<unsigned char*>(params.data()) + 2;
    return mbedtls_oid_get_ec_grp(&oid, pGroup) == 0;
}

Bytes ecPointAttribute(const KeyPair& pair)
{
    // The largest uncompressed point: a prefix byte plus two coordinates.
    unsigned char abPoint[2 * MBEDTLS_ECP_MAX_BYTES + 1];
    size_t length = 0;
    mbedtls_ecp_point_write_binary(&pair.key.grp, &pair.key.Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &length, abPoint,
                                   sizeof(abPoint));
    Bytes value = {MBEDTLS_ASN1_OCTET_STRING};
    // DER length: below 128 it takes one byte; from 128 to 255 it takes 0x81 and one byte. P-256
    // (65 bytes) gives 04 41; P-521 (133 bytes) gives 04 81 85.
    if (length >= 128)
        value.push_back(0x81);
    value.push_back(static_cast<unsigned char>(length));
    value.insert(value.end(), abPoint, abPoint + length);
    return value;
}

bool bLoadPublicPoint(const Bytes& ecPoint, KeyPair& pair)
{
    const unsigned char* p = ecPoint.data();
    size_t length = ecPoint.size();
    // The OCTET STRING tag 0x04 is also the uncompressed-point prefix, so a bare point is first
    // tried as DER. It is unwrapped only when the inner length covers exactly the rest of the
    // value; otherwise the whole value is read as the point.
    if (length > 2 && p[0] == MBEDTLS_ASN1_OCTET_STRING) {
        unsigned char* pCursor = const_cast<unsigned char*>(p) + 1;
        size_t inner = 0;
        if (mbedtls_asn1_get_len(&pCursor, pCursor + length - 1, &inner) == 0 && pCursor + inner == p + length) {
            length = inner;
            p = pCursor;
        }
    }
    // The point is decoded on the group already set in pair.key.grp, so the caller must load the
    // group first; the point must also pass the public-key check.
    return mbedtls_ecp_point_read_binary(&pair.key.grp, &pair.key.Q, p, length) == 0
           && mbedtls_ecp_check_pubkey(&pair.key.grp, &pair.key.Q) == 0;
}

} // namespace vt

namespace {

// The VTOKEN_KEY_SHAPE value that asks for a key whose X coordinate, at full width, begins with a
// zero byte.
const char* const s_pszShapeXLeadingZero = "x-leading-zero";

bool bXHasLeadingZero(const vt::KeyPair& pair)
{
    unsigned char abX[MBEDTLS_ECP_MAX_BYTES];
    size_t size = vt::uCoordinateSize(pair.key.grp);
    // write_binary pads on the left to the coordinate size, so a short X shows up as a leading
    // zero byte.
    return mbedtls_mpi_write_binary(&pair.key.Q.X, abX, size) == 0 && abX[0] == 0;
}

// Each attribute goes through normalised; a later entry of the same type overwrites an earlier
// one.
void vTakeTemplate(vt::Object& object, const CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount)
{
    for (CK_ULONG i = 0; i < ulCount; ++i)
        object.attributes[pTemplate[i].type] =
            vt::normalised(pTemplate[i].type, pTemplate[i].pValue, pTemplate[i].ulValueLen);
}

} // namespace

CK_RV vt_C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pPublicTemplate,
                           CK_ULONG ulPublicCount, CK_ATTRIBUTE_PTR pPrivateTemplate, CK_ULONG ulPrivateCount,
                           CK_OBJECT_HANDLE_PTR phPublicKey, CK_OBJECT_HANDLE_PTR phPrivateKey)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (pMechanism == nullptr || phPublicKey == nullptr || phPrivateKey == nullptr
        || (pPublicTemplate == nullptr && ulPublicCount > 0) || (pPrivateTemplate == nullptr && ulPrivateCount > 0))
        return CKR_ARGUMENTS_BAD;
    if (pMechanism->mechanism != CKM_EC_KEY_PAIR_GEN)
        return CKR_MECHANISM_INVALID;
    if (!vt::bUserLoggedIn(pSession->slot))
        return CKR_USER_NOT_LOGGED_IN;

    vt::Object publicKey, privateKey;
    vTakeTemplate(publicKey, pPublicTemplate, ulPublicCount);
    vTakeTemplate(privateKey, pPrivateTemplate, ulPrivateCount);
    // Either key asking to be a token object needs a read-write session, and this is checked
    // before the curve.
    if ((publicKey.bIsTokenObject() || privateKey.bIsTokenObject()) && !pSession->readWrite)
        return CKR_SESSION_READ_ONLY;
    auto params = publicKey.attributes.find(CKA_EC_PARAMS);
    if (params == publicKey.attributes.end())
        return CKR_TEMPLATE_INCOMPLETE;
    mbedtls_ecp_group_id group = MBEDTLS_ECP_DP_NONE;
    if (!vt::bGroupFromParams(params->second, &group))
        return CKR_CURVE_NOT_SUPPORTED;

    vt::KeyPair pair;
    const bool bWantLeadingZero = vt::sKeyShape() == s_pszShapeXLeadingZero;
    // With the x-leading-zero shape this loops until X starts with a zero byte, which takes about
    // 256 keys on average. Each pass frees and re-initialises the key pair, so a discarded key is
    // not kept.
    do {
        mbedtls_ecp_keypair_free(&pair.key);
        mbedtls_ecp_keypair_init(&pair.key);
        if (mbedtls_ecp_gen_key(group, &pair.key, vt::iRandom, nullptr) != 0)
            return CKR_FUNCTION_FAILED;
    } while (bWantLeadingZero && !bXHasLeadingZero(pair));

    // Copied before the inserts below, so the value does not depend on the iterator staying valid.
    const vt::Bytes ecParams = params->second;
    publicKey.attributes[CKA_CLASS] = vt::ulongBytes(CKO_PUBLIC_KEY);
    publicKey.attributes[CKA_KEY_TYPE] = vt::ulongBytes(CKK_EC);
    publicKey.attributes[CKA_EC_POINT] = vt::ecPointAttribute(pair);
    vt::vCompleteObject(publicKey, true);

    // The private scalar d is written at full coordinate width, left-padded with zeros.
    vt::Bytes scalar(vt::uCoordinateSize(pair.key.grp));
    mbedtls_mpi_write_binary(&pair.key.d, scalar.data(), scalar.size());
    privateKey.attributes[CKA_CLASS] = vt::ulongBytes(CKO_PRIVATE_KEY);
    privateKey.attributes[CKA_KEY_TYPE] = vt::ulongBytes(CKK_EC);
    privateKey.attributes[CKA_EC_PARAMS] = ecParams;
    privateKey.attributes[CKA_VALUE] = scalar;
    vt::vCompleteObject(privateKey, true);

    vt::TokenChange change(*pSessionToken);
    // Both handles come from the token's counter, public key first, so the private key's handle is
    // one above the public key's.
    publicKey.handle = pSessionToken->nextHandle++;
    privateKey.handle = pSessionToken->nextHandle++;
    publicKey.owner = privateKey.owner = hSession;
    pSessionToken->objects.push_back(publicKey);
    pSessionToken->objects.push_back(privateKey);
    // A failed commit returns its error, and no handles are written to the caller.
    if (CK_RV rv = change.rvCommit())
        return rv;
    *phPublicKey = vt::handedOut(*pSession, publicKey.handle);
    *phPrivateKey = vt::handedOut(*pSession, privateKey.handle);
    return CKR_OK;
}
