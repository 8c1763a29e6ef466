/*
 * Generates a P-256 key with mbed TLS, seeded from its entropy source, and writes a SHA-256 signed
 * PKCS#10 request for the given subject. It returns the request's PEM text together with the DER
 * public key. Every context is freed before any failure is thrown.
 */
#include "certificate_request.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_csr.h>

#include <memory>
#include <stdexcept>

namespace session_test {

CertificateRequest NewCertificateRequest(const std::string& subject)
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context random;
    mbedtls_pk_context key;
    mbedtls_x509write_csr writer;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&random);
    mbedtls_pk_init(&key);
    mbedtls_x509write_csr_init(&writer);

    CertificateRequest request;
    unsigned char buffer[4096];
    // The && chain stops at the first failing step, so later steps never run on a half-built key
    // or an unseeded generator.
    bool ok = mbedtls_ctr_drbg_seed(&random, mbedtls_entropy_func, &entropy, nullptr, 0) == 0 &&
              mbedtls_pk_setup(&key, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) == 0 &&
              mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key), mbedtls_ctr_drbg_random, &random) == 0;
    if (ok)
    {
        mbedtls_x509write_csr_set_md_alg(&writer, MBEDTLS_MD_SHA256);
        mbedtls_x509write_csr_set_key(&writer, &key);
        ok = mbedtls_x509write_csr_set_subject_name(&writer, subject.c_str()) == 0 &&
             mbedtls_x509write_csr_pem(&writer, buffer, sizeof buffer, mbedtls_ctr_drbg_random, &random) == 0;
    }
    // The PEM is copied out before the same buffer is reused for the DER key below, which would
    // overwrite it.
    if (ok)
        request.pem = reinterpret_cast<const char*>(buffer);
    const int der = ok ? mbedtls_pk_write_pubkey_der(&key, buffer, sizeof buffer) : -1;
    if (der > 0) // written at the end of the buffer
        request.publicKeyDer.assign(buffer + sizeof buffer - der, buffer + sizeof buffer);

    mbedtls_x509write_csr_free(&writer);
    mbedtls_pk_free(&key);
    mbedtls_ctr_drbg_free(&random);
    mbedtls_entropy_free(&entropy);
    // Any failure, including a DER write that returns an error or zero bytes, throws only after
    // the cleanup above.
    if (!ok || der <= 0)
        throw std::runtime_error("cannot make a certificate request");
    return request;
}

} // namespace session_test
