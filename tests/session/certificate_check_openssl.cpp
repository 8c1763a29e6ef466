/*
 * Checks with OpenSSL a certificate issued for a request, so the check does not rely on the
 * library that made the request. ReadFile loads the CA file into memory, and ReadCertificate turns
 * PEM text into an owned X509, so both inputs go through the same parser. CheckIssuedCertificate
 * then tests, in order, that both parse, the CA's signature, the subject's common name and the
 * public key, and returns the first failure as text.
 */
#include "certificate_request.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace session_test {

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr ReadCertificate(const std::string& pem)
{
    // The memory BIO only reads the string's bytes, so it must not outlive pem; it is freed when
    // this function returns.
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
    // A file that does not open leaves file null and yields an empty string, which ReadCertificate
    // then fails to parse.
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
    // X509_NAME_get_text_by_NID returns -1 when there is no common name; the zeroed buffer keeps
    // name empty in the message then.
    char name[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_commonName, name, sizeof name) < 0 ||
        commonName != name)
        return std::string("common name is ") + name;
    // i2d_PUBKEY allocates der and writes the SubjectPublicKeyInfo encoding, the same form
    // request.publicKeyDer holds, so the bytes compare directly.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(X509_get0_pubkey(certificate.get()), &der);
    const bool sameKey = length > 0 && std::vector<unsigned char>(der, der + length) == request.publicKeyDer;
    OPENSSL_free(der);
    return sameKey ? "" : "the certificate holds another public key";
}

} // namespace session_test
