// Reading a PKCS#10 certificate request: its self-signature and the key
// usage it asks for.
#pragma once

#include <mbedtls/x509_csr.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace veltaris::refserver {

struct CertificateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Owns a parsed request; parsing fails with CertificateError.
class CertificateRequest {
 public:
  explicit CertificateRequest(const std::string& pem);
  ~CertificateRequest();
  CertificateRequest(const CertificateRequest&) = delete;
  CertificateRequest& operator=(const CertificateRequest&) = delete;

  // True when the request is signed by the private half of its own key.
  bool signatureValid() const;
  // The X.509 key usage bits (MBEDTLS_X509_KU_*) of the request's
  // extension request; empty when it asks for none.
  std::optional<unsigned int> keyUsage() const;

  mbedtls_pk_context* publicKey() { return &csr_.pk; }

 private:
  mbedtls_x509_csr csr_;
};

}  // namespace veltaris::refserver
