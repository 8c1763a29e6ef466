/*
 * Lets mbed TLS sign through the module. Each of the two callbacks takes a KrymSignContext holding
 * the session, the private key, the helper whose log takes failures and the public key. It runs
 * C_SignInit and then C_Sign in that session and leaves, in the caller's KRYM_SIGNATURE_ROOM-byte
 * buffer, a signature in the shape mbed TLS verifies. For ECDSA, the module's raw r||s is checked
 * against the public key's coordinate size and re-encoded by iEncodeEcdsaSignature as a DER
 * SEQUENCE of two INTEGERs. For RSA, the DigestInfo around the hash is built here and signed with
 * CKM_RSA_PKCS. Both return 0 on success and a negative value otherwise.
 */
#include "KrymSign.h"

#include <mbedtls/asn1write.h>
#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>
#include <mbedtls/oid.h>
#include <mbedtls/rsa.h>

#include <cstring>

#include "KrymHelper.h"

namespace {

// Writes one INTEGER of the signature backwards before *ppCursor.
int iWriteInteger(unsigned char** ppCursor, unsigned char* pStart, const unsigned char* pBytes, size_t length)
{
    // mbedtls_asn1_write_mpi writes the value in its fewest bytes and adds a leading zero when the
    // top bit is set, so the INTEGER stays positive; it returns the number of bytes written, or a
    // negative error when the room before the cursor runs out.
    mbedtls_mpi value;
    mbedtls_mpi_init(&value);
    int iResult = mbedtls_mpi_read_binary(&value, pBytes, length);
    if (iResult == 0)
        iResult = mbedtls_asn1_write_mpi(ppCursor, pStart, &value);
    mbedtls_mpi_free(&value);
    return iResult;
}

// ECDSA's r and s are never zero; a zero INTEGER has no valid encoding here.
bool bHalvesNonZero(const unsigned char* pRaw, size_t rawLength)
{
    // An odd or zero length is refused as well, because r and s must be halves of equal size; for
    // example, 64 bytes give two 32-byte halves.
    const size_t half = rawLength / 2;
    auto bZero = [](const unsigned char* p, size_t length) {
        for (size_t i = 0; i < length; ++i)
            if (p[i] != 0)
                return false;
        return true;
    };
    return half > 0 && rawLength == 2 * half && !bZero(pRaw, half) && !bZero(pRaw + half, half);
}

// Bytes per coordinate, from the curve's bit size rounded up: 256 bits give 32 and 521 bits give
// 66. Returns 0 for a missing or non-EC key, which the caller treats as a refusal.
size_t uCoordinateSize(const mbedtls_pk_context* pKey)
{
    if (pKey == nullptr || !mbedtls_pk_can_do(pKey, MBEDTLS_PK_ECKEY))
        return 0;
    return (mbedtls_pk_ec(*pKey)->grp.pbits + 7) / 8;
}

} // namespace

int iEncodeEcdsaSignature(const unsigned char* pRaw, size_t rawLength, unsigned char* pOut, size_t uOutRoom)
{
    if (!bHalvesNonZero(pRaw, rawLength))
        return -1;
    // ASN.1 is written backwards from the end of the work buffer, so s is written first and r
    // second, which leaves r before s in the finished SEQUENCE.
    unsigned char abWork[KRYM_ECDSA_DER_ROOM];
    unsigned char* pCursor = abWork + sizeof(abWork);
    const size_t half = rawLength / 2;
    int iS = iWriteInteger(&pCursor, abWork, pRaw + half, half);
    if (iS < 0)
        return -1;
    int iR = iWriteInteger(&pCursor, abWork, pRaw, half);
    if (iR < 0)
        return -1;
    // The two INTEGERs' lengths add up to the SEQUENCE's content length; the header's length and
    // tag bytes are added afterwards to give the total.
    size_t length = static_cast<size_t>(iS + iR);
    int iLen = mbedtls_asn1_write_len(&pCursor, abWork, length);
    if (iLen < 0)
        return -1;
    int iTag = mbedtls_asn1_write_tag(&pCursor, abWork, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE);
    if (iTag < 0)
        return -1;
    length += static_cast<size_t>(iLen + iTag);
    // The cursor marks the first byte of the result, which is copied out only when it fits the
    // caller's room.
    if (length > uOutRoom)
        return -1;
    memcpy(pOut, pCursor, length);
    return static_cast<int>(length);
}

// The hash goes to the module unchanged, so mdAlg, fRng and pRng are unused. The module's raw
// signature is written into pSignature first and then overwritten there with its DER form.
int iSignWithEcKey(void* pContext, mbedtls_md_type_t /*mdAlg*/, const unsigned char* pHash, size_t hashLength,
                   unsigned char* pSignature, size_t* pSignatureLength,
                   int (*/*fRng*/)(void*, unsigned char*, size_t), void* /*pRng*/)
{
    if (pHash == nullptr || pSignatureLength == nullptr || pContext == nullptr)
        return -1;
    KrymSignContext* pSign = static_cast<KrymSignContext*>(pContext);
    *pSignatureLength = KRYM_SIGNATURE_ROOM;
    CK_ULONG ulSignatureLength = KRYM_SIGNATURE_ROOM;
    CK_MECHANISM mechanism = {CKM_ECDSA, nullptr, 0};
    if (g_pFunctionList->C_SignInit(pSign->hSession, &mechanism, pSign->hPrivateKey) != CKR_OK) {
        *pSignatureLength = 0;
        return -1;
    }
    CK_RV rv = g_pFunctionList->C_Sign(pSign->hSession, const_cast<unsigned char*>(pHash), hashLength,
                                       pSignature, &ulSignatureLength);
    if (rv != CKR_OK)
        return -1;
    // A raw ECDSA signature must be exactly two coordinates long, for example 64 bytes for a
    // 256-bit curve; any other length is refused before encoding.
    const size_t coordinate = uCoordinateSize(pSign->pPublicKey);
    if (coordinate == 0 || ulSignatureLength != 2 * coordinate)
        return -1;
    if (!bHalvesNonZero(pSignature, ulSignatureLength)) {
        pSign->pHelper->logTarget().log(halvor::LOG_FAILURE, "ECDSA signature refused: r or s is zero.");
        return -1;
    }
    unsigned char abDer[KRYM_ECDSA_DER_ROOM];
    int iLength = iEncodeEcdsaSignature(pSignature, ulSignatureLength, abDer, sizeof(abDer));
    if (iLength < 0)
        return -1;
    memcpy(pSignature, abDer, static_cast<size_t>(iLength));
    *pSignatureLength = static_cast<size_t>(iLength);
    return 0;
}

// mdAlg chooses the OID in the DigestInfo, and the hash must have exactly that digest's length;
// SHA-256, for example, needs 32 bytes.
int iSignWithRsaKey(void* pContext, mbedtls_md_type_t mdAlg, const unsigned char* pHash, size_t hashLength,
                    unsigned char* pSignature, size_t* pSignatureLength,
                    int (*/*fRng*/)(void*, unsigned char*, size_t), void* /*pRng*/)
{
    KrymSignContext* pSign = static_cast<KrymSignContext*>(pContext);
    const char* pOid = nullptr;
    size_t oidLength = 0;
    const mbedtls_md_info_t* pMdInfo = mbedtls_md_info_from_type(mdAlg);
    if (pMdInfo == nullptr || mbedtls_oid_get_oid_by_md(mdAlg, &pOid, &oidLength) != 0)
        return MBEDTLS_ERR_RSA_BAD_INPUT_DATA;
    const size_t digestLength = mbedtls_md_get_size(pMdInfo);
    // Keeps every DER length in the one-byte short form. With SHA-256's 9-byte OID, the outer
    // length is 9 + 32 + 8 = 49 and the whole DigestInfo is 51 bytes.
    if (pSign == nullptr || pHash == nullptr || hashLength != digestLength || oidLength + digestLength + 8 >= 128)
        return MBEDTLS_ERR_RSA_BAD_INPUT_DATA;

    // DigestInfo ::= SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING hash }
    unsigned char abDigestInfo[128];
    size_t n = 0;
    abDigestInfo[n++] = 0x30;
    abDigestInfo[n++] = static_cast<unsigned char>(oidLength + digestLength + 8);
    abDigestInfo[n++] = 0x30;
    abDigestInfo[n++] = static_cast<unsigned char>(oidLength + 4);
    abDigestInfo[n++] = 0x06;
    abDigestInfo[n++] = static_cast<unsigned char>(oidLength);
    memcpy(abDigestInfo + n, pOid, oidLength);
    n += oidLength;
    abDigestInfo[n++] = 0x05;
    abDigestInfo[n++] = 0x00;
    abDigestInfo[n++] = 0x04;
    abDigestInfo[n++] = static_cast<unsigned char>(digestLength);
    memcpy(abDigestInfo + n, pHash, digestLength);
    n += digestLength;

    *pSignatureLength = KRYM_SIGNATURE_ROOM;
    CK_ULONG ulSignatureLength = KRYM_SIGNATURE_ROOM;
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = g_pFunctionList->C_SignInit(pSign->hSession, &mechanism, pSign->hPrivateKey);
    if (rv != CKR_OK) {
        *pSignatureLength = 0;
        pSign->pHelper->logTarget().log(halvor::LOG_FAILURE, "Signing failed: %lx", rv);
        return -1;
    }
    rv = g_pFunctionList->C_Sign(pSign->hSession, abDigestInfo, n, pSignature, &ulSignatureLength);
    if (rv != CKR_OK) {
        pSign->pHelper->logTarget().log(halvor::LOG_FAILURE, "Signing failed: %lx", rv);
        return -1;
    }
    *pSignatureLength = ulSignatureLength;
    return 0;
}
