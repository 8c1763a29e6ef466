#pragma once
// PKCS#10 request writer whose signature is made by a signing function
// (the module) instead of a private key held by mbed TLS. The subject, key,
// digest and extensions live in mbed TLS's own request writer and are set with
// its public setters; the encoding uses mbed TLS's public ASN.1/X.509 writers.
#include <mbedtls/x509_csr.h>

#include "KrymSign.h"

struct KrymCsrWriter {
    mbedtls_x509write_csr csr;
    KrymSignFunction pfnSign = nullptr;
    void* pSignContext = nullptr;

    KrymCsrWriter() { mbedtls_x509write_csr_init(&csr); }
    ~KrymCsrWriter() { mbedtls_x509write_csr_free(&csr); }
    KrymCsrWriter(const KrymCsrWriter&) = delete;
    KrymCsrWriter& operator=(const KrymCsrWriter&) = delete;
};

// Writes the DER request at the end of buf (as mbed TLS's writers do);
// returns its length or a negative mbed TLS code.
int iWriteKrymCsrDer(KrymCsrWriter& writer, unsigned char* pBuffer, size_t size,
                     int (*fRng)(void*, unsigned char*, size_t), void* pRng);

// The same request as PEM text ("CERTIFICATE REQUEST") into pBuffer.
int iWriteKrymCsrPem(KrymCsrWriter& writer, unsigned char* pBuffer, size_t size,
                     int (*fRng)(void*, unsigned char*, size_t), void* pRng);
