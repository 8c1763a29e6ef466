#pragma once
// Signing through the module, in the signing-callback shape of mbed TLS's
// public-key layer.
#include <mbedtls/md.h>
#include <mbedtls/pk.h>

#include "krym.h"

class KrymHelper;

// Signing record: alive only while one request is written.
struct KrymSignContext {
    CK_OBJECT_HANDLE hPrivateKey;
    CK_SESSION_HANDLE hSession;
    KrymHelper* pHelper;
    const mbedtls_pk_context* pPublicKey;  // the EC key gives the coordinate size
};

typedef int (*KrymSignFunction)(void* pContext, mbedtls_md_type_t mdAlg, const unsigned char* pHash,
                                size_t hashLength, unsigned char* pSignature, size_t* pSignatureLength,
                                int (*fRng)(void*, unsigned char*, size_t), void* pRng);

// Room for the signature that the request writer provides.
enum { KRYM_SIGNATURE_ROOM = 1024, KRYM_ECDSA_DER_ROOM = 135 };

// CKM_ECDSA over the hash; the module's raw r||s re-encoded as DER.
int iSignWithEcKey(void* pContext, mbedtls_md_type_t mdAlg, const unsigned char* pHash, size_t hashLength,
                   unsigned char* pSignature, size_t* pSignatureLength,
                   int (*fRng)(void*, unsigned char*, size_t), void* pRng);
// CKM_RSA_PKCS over the DigestInfo of the hash.
int iSignWithRsaKey(void* pContext, mbedtls_md_type_t mdAlg, const unsigned char* pHash, size_t hashLength,
                    unsigned char* pSignature, size_t* pSignatureLength,
                    int (*fRng)(void*, unsigned char*, size_t), void* pRng);

// DER ECDSA-Sig-Value of the raw r||s halves into pOut (room uOutRoom);
// the length written, or -1 (also for a zero r or s, which no valid
// signature has).
int iEncodeEcdsaSignature(const unsigned char* pRaw, size_t rawLength, unsigned char* pOut, size_t uOutRoom);
