// The test certificate authority: signs the server's TLS certificate and the
// users' signature certificates. Its files live in one directory:
// ca.pem, ca.key, server.pem, server.key.
#pragma once

#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <memory>
#include <string>
#include <vector>

#include "certificate_request.h"
#include "random_source.h"

namespace veltaris::refserver {

class CertificateAuthority {
 public:
  static constexpr const char* kSubject = "CN=Veltaris Reference Test CA,O=Veltaris Reference Server";

  // Loads the CA from `directory`, creating the directory, the CA and the
  // server certificate for `hostNames` first where they are missing.
  // `notes` says what was created.
  static std::unique_ptr<CertificateAuthority> openOrCreate(const std::string& directory,
                                                            const std::vector<std::string>& hostNames,
                                                            RandomSource& random,
                                                            std::vector<std::string>& notes);
  // A CA that lives in memory only (no TLS certificate, nothing written).
  static std::unique_ptr<CertificateAuthority> createInMemory(RandomSource& random);

  ~CertificateAuthority();
  CertificateAuthority(const CertificateAuthority&) = delete;
  CertificateAuthority& operator=(const CertificateAuthority&) = delete;

  // A certificate (PEM) for the request's public key with `subject` as its
  // subject and the request's key usage. Throws CertificateError when the
  // request cannot be read, is not signed by its own key, or the subject is
  // not a distinguished name.
  std::string issue(const std::string& requestPem, const std::string& subject);

  const std::string& certificatePem() const { return certificatePem_; }
  std::string serverCertificateFile() const { return directory_ + "/server.pem"; }
  std::string serverKeyFile() const { return directory_ + "/server.key"; }

 private:
  explicit CertificateAuthority(RandomSource& random);
  void createKeyAndCertificate();
  void load(const std::string& certificatePem, const std::string& keyPem);
  void writeServerCertificate(const std::vector<std::string>& hostNames);

  RandomSource& random_;
  std::string directory_;
  std::string certificatePem_;
  mbedtls_pk_context key_;
};

}  // namespace veltaris::refserver
