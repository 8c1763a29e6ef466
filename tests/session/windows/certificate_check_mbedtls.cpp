// The issued certificate checked with mbed TLS's own X.509 verifier: the
// Windows build has no OpenSSL, and the session under test parses no
// certificate, so the check stays independent of it.
#include "certificate_request.h"

#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace session_test {
namespace {

// mbed TLS parses PEM only with the terminating NUL counted in the length.
bool Parse(mbedtls_x509_crt* chain, const std::string& pem)
{
    // c_str() guarantees the NUL that size() + 1 counts, and mbedtls_x509_crt_parse returns 0 only
    // when everything in the buffer parsed.
    return mbedtls_x509_crt_parse(chain, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1) == 0;
}

// Follows the subject's attribute list through next and returns the first common-name value,
// copied byte for byte, or an empty string when the subject has none.
std::string CommonName(const mbedtls_x509_name* name)
{
    for (; name != nullptr; name = name->next)
        if (MBEDTLS_OID_CMP(MBEDTLS_OID_AT_CN, &name->oid) == 0)
            return std::string(reinterpret_cast<const char*>(name->val.p), name->val.len);
    return std::string();
}

std::vector<unsigned char> PublicKeyDer(mbedtls_pk_context* key)
{
    unsigned char buffer[1024];
    // The DER is written backwards from the end of the buffer and the return is its length,
    // negative on failure; a 294-byte key fills buffer[730] to buffer[1023], which is the range
    // copied below.
    const int length = mbedtls_pk_write_pubkey_der(key, buffer, sizeof buffer);
    if (length <= 0)
        return {};
    return std::vector<unsigned char>(buffer + sizeof buffer - length, buffer + sizeof buffer);
}

std::string Check(mbedtls_x509_crt* certificate, mbedtls_x509_crt* authority, const std::string& certificatePem,
                  const CertificateRequest& request, const std::string& caFile, const std::string& commonName)
{
    std::ifstream in(caFile, std::ios::binary);
    const std::string caPem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!Parse(certificate, certificatePem) || !Parse(authority, caPem))
        return "the certificate or the CA does not parse";
    uint32_t flags = 0;
    // The CA is the only trust anchor, with no revocation list and no expected host name, so the
    // common name is compared separately below; flags collects the reasons bit by bit.
    if (mbedtls_x509_crt_verify(certificate, authority, nullptr, nullptr, &flags, nullptr, nullptr) != 0)
        return "not signed by the test CA (verification flags " + std::to_string(flags) + ")";
    const std::string name = CommonName(&certificate->subject);
    if (name != commonName)
        return "common name is " + name;
    // An empty result means every check passed.
    return PublicKeyDer(&certificate->pk) == request.publicKeyDer ? "" : "the certificate holds another public key";
}

} // namespace

std::string CheckIssuedCertificate(const std::string& certificatePem, const CertificateRequest& request,
                                   const std::string& caFile, const std::string& commonName)
{
    mbedtls_x509_crt certificate;
    mbedtls_x509_crt authority;
    // Both are initialised before Check so that the frees below are valid however early Check
    // returns, a failed parse included.
    mbedtls_x509_crt_init(&certificate);
    mbedtls_x509_crt_init(&authority);
    const std::string problem = Check(&certificate, &authority, certificatePem, request, caFile, commonName);
    mbedtls_x509_crt_free(&authority);
    mbedtls_x509_crt_free(&certificate);
    return problem;
}

} // namespace session_test
