#pragma once
// A PKCS#10 request with a fresh P-256 key, for uploading through the
// session, and an independent check of the certificate issued for it
// (OpenSSL where the build machine has it, mbed TLS's verifier on Windows).
#include <string>
#include <vector>

namespace session_test {

struct CertificateRequest
{
    std::string pem;
    std::vector<unsigned char> publicKeyDer; // SubjectPublicKeyInfo
};

CertificateRequest NewCertificateRequest(const std::string& subject);

// Empty when `certificatePem` is signed by the CA in `caFile`, names
// `commonName` and holds the request's public key; otherwise what is wrong.
std::string CheckIssuedCertificate(const std::string& certificatePem, const CertificateRequest& request,
                                   const std::string& caFile, const std::string& commonName);

} // namespace session_test
