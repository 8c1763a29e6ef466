// ECDSA signing and verification: CKM_ECDSA over a hash as given, and the
// CKM_ECDSA_SHA* mechanisms that hash the data first (also in parts).
// Signatures are r||s, each half as long as the curve's coordinate.
#include "vtoken_ec.h"
#include "vtoken_entry.h"

#include <mbedtls/ecdsa.h>

namespace {

// Implements the Cryptoki sign and verify calls for EC keys with mbedtls ECDSA, and Numbers owns
// the r, s and d big numbers for one call. Each session holds one sign and one verify operation.
// Init checks the mechanism, key and usage flag and records the key handle and mechanism. Update
// only buffers data, and only for hashing mechanisms. C_Sign, C_Verify or Final passes the whole
// data to rvSignFinish or rvVerifyFinish, which look the key up again, hash or copy the input, and
// run ECDSA. A single-part call after an Update, or a Final on raw CKM_ECDSA, ends the operation
// with an error.
struct Numbers {
    mbedtls_mpi r, s, d;
    Numbers() { mbedtls_mpi_init(&r); mbedtls_mpi_init(&s); mbedtls_mpi_init(&d); }
    ~Numbers() { mbedtls_mpi_free(&r); mbedtls_mpi_free(&s); mbedtls_mpi_free(&d); }
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;
};

// True when the signature has the shape that VTOKEN_SIGNATURE_SHAPE asks for.
bool bHasShape(const unsigned char* pR, const unsigned char* pS, const std::string& sShape)
{
    // pR and pS are the big-endian halves that rvSignRaw writes, so index 0 is each number's most
    // significant byte.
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
    // Any other setting, "truncated" among them, accepts the first signature, so rvSignRaw signs
    // only once.
    return true;
}

// Returns null when the object lacks the attribute, so callers can tell a missing attribute from
// an empty one.
const vt::Bytes* pAttribute(const vt::Object& object, CK_ATTRIBUTE_TYPE type)
{
    auto it = object.attributes.find(type);
    return it == object.attributes.end() ? nullptr : &it->second;
}

// The key of an operation with what it needs: a named curve, and the private
// value (signing) or the public point (verification).
CK_RV rvUsableKey(const vt::Object& key, CK_OBJECT_CLASS keyClass)
{
    // The fallback CKK_RSA means a key with no CKA_KEY_TYPE counts as non-EC and is rejected.
    if (key.ulValue(CKA_KEY_TYPE, CKK_RSA) != CKK_EC)
        return CKR_KEY_TYPE_INCONSISTENT;
    const vt::Bytes* pParams = pAttribute(key, CKA_EC_PARAMS);
    mbedtls_ecp_group_id group = MBEDTLS_ECP_DP_NONE;
    if (pParams == nullptr || !vt::bGroupFromParams(*pParams, &group))
        return CKR_KEY_TYPE_INCONSISTENT;
    // A private key must carry its scalar (CKA_VALUE) and a public key its point (CKA_EC_POINT);
    // an attribute that is present but empty counts as missing.
    const vt::Bytes* pKeyValue = pAttribute(key, keyClass == CKO_PRIVATE_KEY ? CKA_VALUE : CKA_EC_POINT);
    return pKeyValue == nullptr || pKeyValue->empty() ? CKR_KEY_TYPE_INCONSISTENT : CKR_OK;
}

// The checks run in a fixed order, so the first failing check decides the code. On any failure the
// operation is left as it was, so one that is already active stays active. On success the
// operation is rebuilt from scratch, which drops data and multiPart left from an earlier run.
CK_RV rvOperationInit(vt::Session& session, vt::Token& token, vt::Operation& operation,
                      const CK_MECHANISM* pMechanism, CK_OBJECT_HANDLE hKey, CK_OBJECT_CLASS keyClass,
                      CK_ATTRIBUTE_TYPE usage)
{
    if (pMechanism == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (operation.active)
        return CKR_OPERATION_ACTIVE;
    const vt::Object* pKey = vt::pFindObject(token, session, hKey);
    // A missing object and an object of the wrong class both report an invalid handle. An object
    // with no CKA_CLASS falls back to CKO_DATA and so never matches.
    if (pKey == nullptr || pKey->ulValue(CKA_CLASS, CKO_DATA) != keyClass)
        return CKR_KEY_HANDLE_INVALID;
    const vt::Mechanism* pKnown = vt::pMechanism(pMechanism->mechanism);
    const CK_FLAGS needed = keyClass == CKO_PRIVATE_KEY ? CKF_SIGN : CKF_VERIFY;
    // The mechanism must be in the table and must allow this direction: CKF_SIGN for private keys,
    // CKF_VERIFY for public keys.
    if (pKnown == nullptr || !(pKnown->flags & needed))
        return CKR_MECHANISM_INVALID;
    // These mechanisms take no parameter, so any non-null pointer or non-zero length is rejected.
    if (pMechanism->pParameter != nullptr || pMechanism->ulParameterLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    if (CK_RV rv = rvUsableKey(*pKey, keyClass))
        return rv;
    // The usage flag defaults to false, so a key without CKA_SIGN or CKA_VERIFY set cannot be
    // used.
    if (!pKey->bFlag(usage, false))
        return CKR_KEY_FUNCTION_NOT_PERMITTED;
    operation = vt::Operation();
    operation.active = true;
    operation.key = hKey;
    operation.mechanism = pMechanism->mechanism;
    return CKR_OK;
}

// Parts of the data: only for the mechanisms that hash it.
CK_RV rvOperationUpdate(vt::Operation& operation, const CK_BYTE* pPart, CK_ULONG ulPartLen)
{
    // An operation that is not active returns without being touched.
    if (!operation.active)
        return CKR_OPERATION_NOT_INITIALIZED;
    // A null part with zero length is accepted as an empty part; a null part with a length ends
    // the operation.
    if (pPart == nullptr && ulPartLen > 0) {
        operation = vt::Operation();
        return CKR_ARGUMENTS_BAD;
    }
    // Init has already checked the mechanism against the table, so this lookup is not null. Raw
    // CKM_ECDSA signs one value whole and cannot take parts.
    if (vt::pMechanism(operation.mechanism)->digest == MBEDTLS_MD_NONE) {
        operation = vt::Operation();
        return CKR_FUNCTION_NOT_SUPPORTED;  // single-part only
    }
    // The flag is set even for an empty part, so a later C_Sign or C_Verify on this operation is
    // refused.
    operation.multiPart = true;
    if (ulPartLen > 0)
        operation.data.insert(operation.data.end(), pPart, pPart + ulPartLen);
    return CKR_OK;
}

// The value that ECDSA signs: the hash of the data, or the data itself.
bool bHashInput(const vt::Operation& operation, const unsigned char* pData, size_t length, vt::Bytes& input)
{
    // With no digest, the data is passed to ECDSA unchanged. Otherwise input holds the digest, for
    // example 32 bytes for SHA-256.
    const mbedtls_md_type_t digest = vt::pMechanism(operation.mechanism)->digest;
    if (digest == MBEDTLS_MD_NONE) {
        input.assign(pData, pData + length);
        return true;
    }
    const mbedtls_md_info_t* pInfo = mbedtls_md_info_from_type(digest);
    input.resize(mbedtls_md_get_size(pInfo));
    return mbedtls_md(pInfo, pData, length, input.data()) == 0;
}

struct Curve {
    mbedtls_ecp_group group;
    Curve() { mbedtls_ecp_group_init(&group); }
    ~Curve() { mbedtls_ecp_group_free(&group); }
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;
};

// Uses at() on CKA_EC_PARAMS, so it relies on rvUsableKey having found that attribute first.
bool bLoadCurve(const vt::Object& key, Curve& curve)
{
    mbedtls_ecp_group_id group = MBEDTLS_ECP_DP_NONE;
    return vt::bGroupFromParams(key.attributes.at(CKA_EC_PARAMS), &group)
           && mbedtls_ecp_group_load(&curve.group, group) == 0;
}

// Signs until the configured shape comes up (fresh randomness each time).
CK_RV rvSignRaw(const mbedtls_ecp_group& group, const vt::Bytes& scalar, const vt::Bytes& input,
                unsigned char* pRaw, size_t size)
{
    // d is read from the big-endian scalar. Each pass makes a fresh signature and writes r and s
    // left-padded to size bytes each, giving r||s; on P-256, size 32 fills 64 bytes. A shape such
    // as r-leading-zero matches only when the top byte happens to be zero, so it usually needs
    // many passes. The loop ends on the first mbedtls error or the first match.
    Numbers n;
    int iResult = mbedtls_mpi_read_binary(&n.d, scalar.data(), scalar.size());
    const std::string sShape = vt::sSignatureShape();
    do {
        if (iResult == 0)
            iResult = mbedtls_ecdsa_sign(const_cast<mbedtls_ecp_group*>(&group), &n.r, &n.s, &n.d, input.data(),
                                         input.size(), vt::iRandom, nullptr);
        if (iResult == 0)
            iResult = mbedtls_mpi_write_binary(&n.r, pRaw, size);
        if (iResult == 0)
            iResult = mbedtls_mpi_write_binary(&n.s, pRaw + size, size);
    } while (iResult == 0 && !bHasShape(pRaw, pRaw + size, sShape));
    // Any mbedtls failure, including a number too wide for size bytes, is reported as
    // CKR_FUNCTION_FAILED.
    return iResult == 0 ? CKR_OK : CKR_FUNCTION_FAILED;
}

// The end of a signing: a length query or a too small buffer keeps the
// operation going, as Cryptoki asks; anything else ends it.
CK_RV rvSignFinish(vt::Session& session, vt::Token& token, const unsigned char* pData, size_t length,
                   CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    // This is a reference, so each reset below ends the session's real sign operation.
    vt::Operation& operation = session.sign;
    const vt::Object* pKey = vt::pFindObject(token, session, operation.key);
    Curve curve;
    // The key is looked up again because it may have been destroyed since Init. If so, the
    // operation ends.
    if (pKey == nullptr || rvUsableKey(*pKey, CKO_PRIVATE_KEY) != CKR_OK || !bLoadCurve(*pKey, curve)) {
        operation = vt::Operation();
        return CKR_KEY_HANDLE_INVALID;
    }
    const size_t size = vt::uCoordinateSize(curve.group);
    const bool bTruncate = vt::sSignatureShape() == "truncated";
    // For P-256, size is 32, which gives 64 bytes, or 63 when the shape is "truncated"; the
    // truncated result is r||s without the last byte of s.
    const CK_ULONG ulLength = 2 * size - (bTruncate ? 1 : 0);
    // A null buffer is a length query and returns CKR_OK; a buffer that is too small returns
    // CKR_BUFFER_TOO_SMALL. Both return the needed length and leave the operation active, so the
    // caller can call again.
    if (pSignature == nullptr || *pulSignatureLen < ulLength) {
        const CK_RV rv = pSignature == nullptr ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        *pulSignatureLen = ulLength;
        return rv;
    }
    vt::Bytes input;
    // The buffer is sized for the largest curve; rvSignRaw writes 2 * size bytes into it.
    unsigned char abRaw[2 * MBEDTLS_ECP_MAX_BYTES];
    CK_RV rv = bHashInput(operation, pData, length, input) ? CKR_OK : CKR_FUNCTION_FAILED;
    if (rv == CKR_OK)
        rv = rvSignRaw(curve.group, pKey->attributes.at(CKA_VALUE), input, abRaw, size);
    // The operation ends whether or not signing succeeded.
    operation = vt::Operation();
    if (rv != CKR_OK)
        return rv;
    memcpy(pSignature, abRaw, ulLength);
    *pulSignatureLen = ulLength;
    return CKR_OK;
}

// The end of a verification; it always ends the operation.
CK_RV rvVerifyFinish(vt::Session& session, vt::Token& token, const unsigned char* pData, size_t length,
                     const CK_BYTE* pSignature, CK_ULONG ulSignatureLen)
{
    // The operation is copied and the session's copy reset before any check, so every return below
    // leaves verification inactive.
    vt::Operation operation = session.verify;
    session.verify = vt::Operation();
    const vt::Object* pKey = vt::pFindObject(token, session, operation.key);
    vt::KeyPair pair;
    mbedtls_ecp_group_id group = MBEDTLS_ECP_DP_NONE;
    // The group and public point are both loaded into pair from the key's attributes; any failure
    // reports an invalid handle.
    if (pKey == nullptr || rvUsableKey(*pKey, CKO_PUBLIC_KEY) != CKR_OK
        || !vt::bGroupFromParams(pKey->attributes.at(CKA_EC_PARAMS), &group)
        || mbedtls_ecp_group_load(&pair.key.grp, group) != 0
        || !vt::bLoadPublicPoint(pKey->attributes.at(CKA_EC_POINT), pair))
        return CKR_KEY_HANDLE_INVALID;
    const size_t size = vt::uCoordinateSize(pair.key.grp);
    // The length must be exactly 2 * size, 64 bytes on P-256, so a 63-byte truncated signature is
    // refused here.
    if (ulSignatureLen != 2 * size)
        return CKR_SIGNATURE_LEN_RANGE;
    vt::Bytes input;
    if (!bHashInput(operation, pData, length, input))
        return CKR_FUNCTION_FAILED;
    Numbers n;
    if (mbedtls_mpi_read_binary(&n.r, pSignature, size) != 0
        || mbedtls_mpi_read_binary(&n.s, pSignature + size, size) != 0)
        return CKR_FUNCTION_FAILED;
    // Any verification failure, including r or s out of range, is reported as
    // CKR_SIGNATURE_INVALID.
    return mbedtls_ecdsa_verify(&pair.key.grp, input.data(), input.size(), &pair.key.Q, &n.r, &n.s) == 0
               ? CKR_OK
               : CKR_SIGNATURE_INVALID;
}

} // namespace

CK_RV vt_C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    return rvOperationInit(*pSession, *pSessionToken, pSession->sign, pMechanism, hKey, CKO_PRIVATE_KEY, CKA_SIGN);
}

CK_RV vt_C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                CK_ULONG_PTR pulSignatureLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    // Without an active operation, nothing is reset.
    if (!pSession->sign.active)
        return CKR_OPERATION_NOT_INITIALIZED;
    // After C_SignUpdate, the single-part call is refused and the operation ends.
    if ((pData == nullptr && ulDataLen > 0) || pulSignatureLen == nullptr || pSession->sign.multiPart) {
        pSession->sign = vt::Operation();
        return CKR_ARGUMENTS_BAD;
    }
    return rvSignFinish(*pSession, *pSessionToken, pData, ulDataLen, pSignature, pulSignatureLen);
}

CK_RV vt_C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    return rvOperationUpdate(pSession->sign, pPart, ulPartLen);
}

CK_RV vt_C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (!pSession->sign.active)
        return CKR_OPERATION_NOT_INITIALIZED;
    // Final needs a hashing mechanism; on raw CKM_ECDSA it ends the operation with
    // CKR_FUNCTION_NOT_SUPPORTED.
    if (pulSignatureLen == nullptr || vt::pMechanism(pSession->sign.mechanism)->digest == MBEDTLS_MD_NONE) {
        const CK_RV rv = pulSignatureLen == nullptr ? CKR_ARGUMENTS_BAD : CKR_FUNCTION_NOT_SUPPORTED;
        pSession->sign = vt::Operation();
        return rv;
    }
    // The data is copied because rvSignFinish resets session.sign, which would free the buffer
    // that pData points into.
    const vt::Bytes data = pSession->sign.data;
    return rvSignFinish(*pSession, *pSessionToken, data.data(), data.size(), pSignature, pulSignatureLen);
}

CK_RV vt_C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    return rvOperationInit(*pSession, *pSessionToken, pSession->verify, pMechanism, hKey, CKO_PUBLIC_KEY,
                           CKA_VERIFY);
}

CK_RV vt_C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                  CK_ULONG ulSignatureLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (!pSession->verify.active)
        return CKR_OPERATION_NOT_INITIALIZED;
    // A null signature or an earlier Update ends the operation.
    if ((pData == nullptr && ulDataLen > 0) || pSignature == nullptr || pSession->verify.multiPart) {
        pSession->verify = vt::Operation();
        return CKR_ARGUMENTS_BAD;
    }
    return rvVerifyFinish(*pSession, *pSessionToken, pData, ulDataLen, pSignature, ulSignatureLen);
}

CK_RV vt_C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    return rvOperationUpdate(pSession->verify, pPart, ulPartLen);
}

CK_RV vt_C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (!pSession->verify.active)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (pSignature == nullptr || vt::pMechanism(pSession->verify.mechanism)->digest == MBEDTLS_MD_NONE) {
        const CK_RV rv = pSignature == nullptr ? CKR_ARGUMENTS_BAD : CKR_FUNCTION_NOT_SUPPORTED;
        pSession->verify = vt::Operation();
        return rv;
    }
    // The data is copied for the same reason as in C_SignFinal: rvVerifyFinish resets
    // session.verify before it reads the data.
    const vt::Bytes data = pSession->verify.data;
    return rvVerifyFinish(*pSession, *pSessionToken, data.data(), data.size(), pSignature, ulSignatureLen);
}
