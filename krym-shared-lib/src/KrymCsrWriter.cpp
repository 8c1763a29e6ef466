/*
 * Builds a DER PKCS#10 certificate request backwards from the end of a buffer, as mbed TLS's ASN.1
 * writers do, and then wraps it in PEM. iWriteKrymCsrPem calls iWriteKrymCsrDer. That function
 * encodes the request info (attributes, public key, subject, version) and hashes it with the
 * writer's digest. It passes the hash to the writer's signing function, places the signature
 * algorithm and bit string after the info, and wraps everything in one outer SEQUENCE. Every
 * helper returns the number of bytes it added or a negative mbed TLS code, and KRYM_CHK_ADD passes
 * that code straight up.
 */
#include "KrymCsrWriter.h"

#include <mbedtls/asn1write.h>
#include <mbedtls/oid.h>
#include <mbedtls/pem.h>
#include <mbedtls/x509.h>

#include <cstring>
#include <vector>

// Runs one writer call. A negative result is returned from the enclosing function at once;
// otherwise the bytes the call prepended are added to the running total. The do/while lets the
// macro stand as a single statement after an if.
#define KRYM_CHK_ADD(total, call)                      \
    do {                                               \
        int iStep_ = (call);                           \
        if (iStep_ < 0)                                \
            return iStep_;                             \
        (total) += static_cast<size_t>(iStep_);        \
    } while (0)

namespace {

// The tag byte for a constructed SEQUENCE, which is used for every SEQUENCE written in this file.
const int s_iSequence = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE;

// Attributes [0]: the extension request when there are extensions.
int iWriteAttributes(unsigned char** pp, unsigned char* pStart, mbedtls_asn1_named_data* pExtensions)
{
    size_t len = 0;
    // The writers prepend, so the calls below run in reverse of the encoding order. The result is
    // [0] { SEQUENCE { OID extensionRequest, SET { SEQUENCE { extensions } } } }. With no
    // extensions the writer adds nothing and len stays 0.
    KRYM_CHK_ADD(len, mbedtls_x509_write_extensions(pp, pStart, pExtensions));
    if (len > 0) {
        KRYM_CHK_ADD(len, mbedtls_asn1_write_len(pp, pStart, len));
        KRYM_CHK_ADD(len, mbedtls_asn1_write_tag(pp, pStart, s_iSequence));
        KRYM_CHK_ADD(len, mbedtls_asn1_write_len(pp, pStart, len));
        KRYM_CHK_ADD(len, mbedtls_asn1_write_tag(pp, pStart, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SET));
        KRYM_CHK_ADD(len, mbedtls_asn1_write_oid(pp, pStart, MBEDTLS_OID_PKCS9_CSR_EXT_REQ,
                                                 MBEDTLS_OID_SIZE(MBEDTLS_OID_PKCS9_CSR_EXT_REQ)));
        KRYM_CHK_ADD(len, mbedtls_asn1_write_len(pp, pStart, len));
        KRYM_CHK_ADD(len, mbedtls_asn1_write_tag(pp, pStart, s_iSequence));
    }
    // The [0] wrapper is written even when there are no extensions, so an empty attribute set
    // still encodes as two bytes.
    KRYM_CHK_ADD(len, mbedtls_asn1_write_len(pp, pStart, len));
    KRYM_CHK_ADD(len, mbedtls_asn1_write_tag(pp, pStart, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_CONTEXT_SPECIFIC));
    return static_cast<int>(len);
}

// CertificationRequestInfo ::= SEQUENCE { version 0, subject, subjectPKInfo, attributes [0] }
int iWriteRequestInfo(mbedtls_x509write_csr& csr, unsigned char** pp, unsigned char* pStart)
{
    size_t len = 0;
    // The attributes come last in CertificationRequestInfo, so they are written first, at the
    // highest addresses.
    KRYM_CHK_ADD(len, iWriteAttributes(pp, pStart, csr.extensions));
    // mbedtls_pk_write_pubkey_der writes at the end of the buffer it is given and returns the
    // length. Passing pStart..*pp makes the key land directly before what is already written, and
    // *pp is moved back by hand. Example: with 3000 bytes of room and a 294-byte key, the key
    // takes offsets 2706..2999 and *pp becomes pStart + 2706.
    int iPublicKey = mbedtls_pk_write_pubkey_der(csr.key, pStart, static_cast<size_t>(*pp - pStart));
    if (iPublicKey < 0)
        return iPublicKey;
    *pp -= iPublicKey;
    len += static_cast<size_t>(iPublicKey);
    KRYM_CHK_ADD(len, mbedtls_x509_write_names(pp, pStart, csr.subject));
    // Version 0, which the request info carries as a plain INTEGER.
    KRYM_CHK_ADD(len, mbedtls_asn1_write_int(pp, pStart, 0));
    // The outer length covers everything accumulated so far: version, subject, key and attributes.
    KRYM_CHK_ADD(len, mbedtls_asn1_write_len(pp, pStart, len));
    KRYM_CHK_ADD(len, mbedtls_asn1_write_tag(pp, pStart, s_iSequence));
    return static_cast<int>(len);
}

// signatureAlgorithm and signature. ECDSA identifiers carry no parameters,
// RSA ones a NULL.
int iWriteSignature(unsigned char** pp, unsigned char* pStart, const unsigned char* pSig, size_t sigLength,
                    mbedtls_pk_type_t pkType, const char* pOid, size_t oidLength)
{
    size_t len = 0;
    // The bit string length is given in bits. For example, a 256-byte RSA signature becomes 2048
    // bits, all of them used.
    KRYM_CHK_ADD(len, mbedtls_asn1_write_bitstring(pp, pStart, pSig, sigLength * 8));
    size_t algorithmLength = 0;
    if (pkType == MBEDTLS_PK_ECDSA) {
        KRYM_CHK_ADD(algorithmLength, mbedtls_asn1_write_oid(pp, pStart, pOid, oidLength));
        KRYM_CHK_ADD(algorithmLength, mbedtls_asn1_write_len(pp, pStart, algorithmLength));
        KRYM_CHK_ADD(algorithmLength, mbedtls_asn1_write_tag(pp, pStart, s_iSequence));
    } else {
        KRYM_CHK_ADD(algorithmLength, mbedtls_asn1_write_algorithm_identifier(pp, pStart, pOid, oidLength, 0));
    }
    // The total is the bit string plus the AlgorithmIdentifier, which is written in front of it.
    return static_cast<int>(len + algorithmLength);
}

} // namespace

int iWriteKrymCsrDer(KrymCsrWriter& writer, unsigned char* pBuffer, size_t size,
                     int (*fRng)(void*, unsigned char*, size_t), void* pRng)
{
    mbedtls_x509write_csr& csr = writer.csr;
    // Both a public key and a signing function are required, because the key selects the algorithm
    // OID and the function makes the signature.
    if (csr.key == nullptr || writer.pfnSign == nullptr)
        return MBEDTLS_ERR_X509_BAD_INPUT_DATA;
    // Writing starts at the very end of the buffer and moves toward pBuffer.
    unsigned char* p = pBuffer + size;
    int iInfo = iWriteRequestInfo(csr, &p, pBuffer);
    if (iInfo < 0)
        return iInfo;
    // The encoded info now occupies the last infoLength bytes of the buffer. The hash is taken
    // over exactly these bytes.
    const unsigned char* pInfo = p;
    const size_t infoLength = static_cast<size_t>(iInfo);

    const mbedtls_md_info_t* pMd = mbedtls_md_info_from_type(csr.md_alg);
    if (pMd == nullptr)
        return MBEDTLS_ERR_X509_BAD_INPUT_DATA;
    unsigned char abHash[MBEDTLS_MD_MAX_SIZE];
    int iResult = mbedtls_md(pMd, pInfo, infoLength, abHash);
    if (iResult != 0)
        return iResult;

    std::vector<unsigned char> signature(KRYM_SIGNATURE_ROOM);
    size_t sigLength = 0;
    // The signing function receives the digest and its length (for SHA-256, 32 bytes) and reports
    // how many signature bytes it wrote.
    iResult = writer.pfnSign(writer.pSignContext, csr.md_alg, abHash, mbedtls_md_get_size(pMd),
                             signature.data(), &sigLength, fRng, pRng);
    // A positive failure code from the signing function is turned into a negative mbed TLS error,
    // so callers can keep treating only negative results as failures.
    if (iResult != 0)
        return iResult < 0 ? iResult : MBEDTLS_ERR_X509_FATAL_ERROR;
    // A reported length beyond the vector's room is refused before any of those bytes are read.
    if (sigLength > signature.size())
        return MBEDTLS_ERR_X509_BUFFER_TOO_SMALL;

    // Any key that can do RSA is signed as RSA; every other key is treated as ECDSA. The same
    // choice selects the signing function in iWriteCSR.
    const mbedtls_pk_type_t pkType =
        mbedtls_pk_can_do(csr.key, MBEDTLS_PK_RSA) ? MBEDTLS_PK_RSA : MBEDTLS_PK_ECDSA;
    const char* pOid = nullptr;
    size_t oidLength = 0;
    // Fails for a key kind and digest pair that mbed TLS has no signature OID for.
    iResult = mbedtls_oid_get_oid_by_sig_alg(pkType, csr.md_alg, &pOid, &oidLength);
    if (iResult != 0)
        return iResult;

    // The signature follows the request info: park the info at the start of
    // the buffer, write the signature backwards from the end, then put the
    // info right in front of it.
    memmove(pBuffer, pInfo, infoLength);
    p = pBuffer + size;
    size_t len = 0;
    // The lower bound is pBuffer + infoLength, so the signature part can never overwrite the
    // parked info. If the two do not fit together, the writers return a buffer-too-small error.
    KRYM_CHK_ADD(len, iWriteSignature(&p, pBuffer + infoLength, signature.data(), sigLength, pkType, pOid,
                                      oidLength));
    p -= infoLength;
    // memmove is needed because the parked copy and its final place may overlap when the buffer is
    // nearly full.
    memmove(p, pBuffer, infoLength);
    len += infoLength;
    // Worked example: 400 bytes of info and 270 bytes of signature part give len 670. That length
    // needs three bytes in long form and the tag one more, so the request is 674 bytes long and
    // ends at pBuffer + size.
    KRYM_CHK_ADD(len, mbedtls_asn1_write_len(&p, pBuffer, len));
    KRYM_CHK_ADD(len, mbedtls_asn1_write_tag(&p, pBuffer, s_iSequence));
    return static_cast<int>(len);
}

int iWriteKrymCsrPem(KrymCsrWriter& writer, unsigned char* pBuffer, size_t size,
                     int (*fRng)(void*, unsigned char*, size_t), void* pRng)
{
    // The DER request is built in a fixed 4096-byte scratch buffer. A larger request fails inside
    // the writers with a negative code, which is returned as is.
    std::vector<unsigned char> der(4096);
    int iLength = iWriteKrymCsrDer(writer, der.data(), der.size(), fRng, pRng);
    if (iLength < 0)
        return iLength;
    size_t pemLength = 0;
    // The DER bytes start iLength bytes before the end of the scratch buffer. The PEM writer
    // Base64-encodes them between the two marker lines, NUL-terminates the text in pBuffer and
    // fails if size is too small.
    return mbedtls_pem_write_buffer("-----BEGIN CERTIFICATE REQUEST-----\n",
                                    "-----END CERTIFICATE REQUEST-----\n",
                                    der.data() + der.size() - iLength, static_cast<size_t>(iLength), pBuffer,
                                    size, &pemLength);
}
