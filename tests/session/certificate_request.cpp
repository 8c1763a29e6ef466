#include "certificate_request.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_csr.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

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
    if (ok)
        request.pem = reinterpret_cast<const char*>(buffer);
    const int der = ok ? mbedtls_pk_write_pubkey_der(&key, buffer, sizeof buffer) : -1;
    if (der > 0) // written at the end of the buffer
        request.publicKeyDer.assign(buffer + sizeof buffer - der, buffer + sizeof buffer);

    mbedtls_x509write_csr_free(&writer);
    mbedtls_pk_free(&key);
    mbedtls_ctr_drbg_free(&random);
    mbedtls_entropy_free(&entropy);
    if (!ok || der <= 0)
        throw std::runtime_error("cannot make a certificate request");
    return request;
}

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr ReadCertificate(const std::string& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
}

std::string ReadFile(const std::string& path)
{
    std::unique_ptr<FILE, decltype(&fclose)> file(fopen(path.c_str(), "rb"), fclose);
    std::string text;
    char chunk[4096];
    size_t got;
    while (file && (got = fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text.append(chunk, got);
    return text;
}

} // namespace

std::string CheckIssuedCertificate(const std::string& certificatePem, const CertificateRequest& request,
                                   const std::string& caFile, const std::string& commonName)
{
    const X509Ptr certificate = ReadCertificate(certificatePem);
    const X509Ptr authority = ReadCertificate(ReadFile(caFile));
    if (!certificate || !authority)
        return "the certificate or the CA does not parse";
    EVP_PKEY* authorityKey = X509_get0_pubkey(authority.get());
    if (authorityKey == nullptr || X509_verify(certificate.get(), authorityKey) != 1)
        return "not signed by the test CA";
    char name[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_commonName, name, sizeof name) < 0 ||
        commonName != name)
        return std::string("common name is ") + name;
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(X509_get0_pubkey(certificate.get()), &der);
    const bool sameKey = length > 0 && std::vector<unsigned char>(der, der + length) == request.publicKeyDer;
    OPENSSL_free(der);
    return sameKey ? "" : "the certificate holds another public key";
}

} // namespace session_test
