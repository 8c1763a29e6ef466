/*
 * Runs a test certificate authority on mbed TLS. It makes or loads a P-256 CA key and a
 * self-signed certificate, issues a TLS server certificate carrying subjectAltNames for the given
 * hosts, and signs users' certificate requests. Every certificate goes through setCommon (version
 * 3, SHA-256, a random 16-byte serial, validity starting one hour back) and then certificatePemOf.
 * Each failing mbed TLS call becomes a CertificateError via check, and the Pk and CertWriter
 * wrappers free their contexts as the exception leaves. The CA key must be created or loaded
 * before writeServerCertificate or issue runs, because both sign with it.
 */
#include "certificate_authority.h"

#include <arpa/inet.h>
#include <mbedtls/asn1write.h>
#include <mbedtls/ecp.h>
#include <mbedtls/error.h>
#include <mbedtls/oid.h>
#include <mbedtls/x509_crt.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace veltaris::refserver {
namespace {

constexpr long kDay = 24L * 3600;

// Owns a key context for one scope, so a throwing check still frees it.
struct Pk {
  mbedtls_pk_context ctx;
  Pk() { mbedtls_pk_init(&ctx); }
  ~Pk() { mbedtls_pk_free(&ctx); }
};

// Same scope-bound ownership for a certificate writer context.
struct CertWriter {
  mbedtls_x509write_cert ctx;
  CertWriter() { mbedtls_x509write_crt_init(&ctx); }
  ~CertWriter() { mbedtls_x509write_crt_free(&ctx); }
};

// Turns any non-zero mbed TLS result into a CertificateError that names the step and gives the
// library's error text; zero passes.
void check(int rc, const char* what) {
  if (rc != 0) {
    char text[160];
    mbedtls_strerror(rc, text, sizeof text);
    throw CertificateError(std::string(what) + ": " + text);
  }
}

bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CertificateError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The inner block closes the stream, which flushes the text, before chmod sets the mode. The
// result of chmod is not checked.
void writeFile(const std::string& path, const std::string& text, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << text)) throw CertificateError("cannot write " + path);
  }
  ::chmod(path.c_str(), mode);
}

void generateP256(mbedtls_pk_context* key, RandomSource& random) {
  check(mbedtls_pk_setup(key, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)), "key setup");
  check(mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(*key), RandomSource::generate,
                            random.context()),
        "key generation");
}

// mbedtls_pk_write_key_pem writes NUL-terminated PEM, so c_str cuts the string at that terminator
// and drops the unused tail of the buffer. A key that does not fit makes check throw.
std::string keyPem(mbedtls_pk_context* key) {
  std::string buffer(4096, '\0');
  check(mbedtls_pk_write_key_pem(key, reinterpret_cast<unsigned char*>(buffer.data()), buffer.size()),
        "key encoding");
  return buffer.c_str();
}

// Returns UTC as YYYYMMDDHHMMSS, the form mbedtls_x509write_crt_set_validity takes; 14 digits plus
// the NUL fit the 16-byte buffer.
std::string validityTime(long offsetSeconds) {
  std::time_t when = std::time(nullptr) + offsetSeconds;
  std::tm parts;
  gmtime_r(&when, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
  return text;
}

// notBefore is one hour back so that clocks running slightly behind still accept a fresh
// certificate. notAfter is validDays times 86400 seconds ahead, so 730 days gives 63072000
// seconds.
void setCommon(mbedtls_x509write_cert* crt, RandomSource& random, long validDays) {
  mbedtls_x509write_crt_set_version(crt, MBEDTLS_X509_CRT_VERSION_3);
  mbedtls_x509write_crt_set_md_alg(crt, MBEDTLS_MD_SHA256);
  Bytes serialBytes = random.bytes(16);
  serialBytes[0] &= 0x7f;  // a positive INTEGER
  serialBytes[0] |= 0x01;  // and a full 16 bytes long
  mbedtls_mpi serial;
  mbedtls_mpi_init(&serial);
  // The serial is freed on both paths before check may throw.
  int rc = mbedtls_mpi_read_binary(&serial, serialBytes.data(), serialBytes.size());
  if (rc == 0) rc = mbedtls_x509write_crt_set_serial(crt, &serial);
  mbedtls_mpi_free(&serial);
  check(rc, "serial number");
  check(mbedtls_x509write_crt_set_validity(crt, validityTime(-3600).c_str(),
                                           validityTime(validDays * kDay).c_str()),
        "validity");
}

std::string certificatePemOf(mbedtls_x509write_cert* crt, RandomSource& random) {
  std::string buffer(8192, '\0');
  check(mbedtls_x509write_crt_pem(crt, reinterpret_cast<unsigned char*>(buffer.data()), buffer.size(),
                                  RandomSource::generate, random.context()),
        "certificate encoding");
  return buffer.c_str();
}

// subjectAltName: a dNSName per host name, an iPAddress per IPv4 literal.
Bytes subjectAltNames(const std::vector<std::string>& hostNames) {
  Bytes names;
  for (const std::string& host : hostNames) {
    unsigned char address[4];
    if (inet_pton(AF_INET, host.c_str(), address) == 1) {
      names.insert(names.end(), {0x87, 4, address[0], address[1], address[2], address[3]});
    } else {
      if (host.size() > 120) throw CertificateError("host name too long: " + host);
      names.push_back(0x82);
      names.push_back(static_cast<std::uint8_t>(host.size()));
      names.insert(names.end(), host.begin(), host.end());
    }
  }
  if (names.size() > 127) throw CertificateError("too many host names");
  Bytes sequence{0x30, static_cast<std::uint8_t>(names.size())};
  sequence.insert(sequence.end(), names.begin(), names.end());
  return sequence;
}

}  // namespace

CertificateAuthority::CertificateAuthority(RandomSource& random) : random_(random) {
  mbedtls_pk_init(&key_);
}

CertificateAuthority::~CertificateAuthority() { mbedtls_pk_free(&key_); }

// Generates a fresh key and self-signed certificate; directory_ stays empty and nothing is
// written.
std::unique_ptr<CertificateAuthority> CertificateAuthority::createInMemory(RandomSource& random) {
  std::unique_ptr<CertificateAuthority> ca(new CertificateAuthority(random));
  ca->createKeyAndCertificate();
  return ca;
}

std::unique_ptr<CertificateAuthority> CertificateAuthority::openOrCreate(
    const std::string& directory, const std::vector<std::string>& hostNames, RandomSource& random,
    std::vector<std::string>& notes) {
  std::unique_ptr<CertificateAuthority> ca(new CertificateAuthority(random));
  ca->directory_ = directory;
  ::mkdir(directory.c_str(), 0700);
  const std::string caPem = directory + "/ca.pem", caKey = directory + "/ca.key";
  // If either CA file is missing, both are regenerated, so a leftover key or certificate is never
  // paired with a new other half.
  bool freshCa = !fileExists(caPem) || !fileExists(caKey);
  if (freshCa) {
    ca->createKeyAndCertificate();
    writeFile(caKey, keyPem(&ca->key_), 0600);
    writeFile(caPem, ca->certificatePem_, 0644);
    notes.push_back("created test CA " + caPem);
  } else {
    ca->load(readFile(caPem), readFile(caKey));
  }
  // A new CA also forces a new server certificate, because one signed by the replaced key would no
  // longer chain to ca.pem.
  if (freshCa || !fileExists(ca->serverCertificateFile()) || !fileExists(ca->serverKeyFile())) {
    ca->writeServerCertificate(hostNames);
    notes.push_back("created server certificate " + ca->serverCertificateFile());
  }
  return ca;
}

// mbed TLS parses PEM only when the length includes the terminating NUL, hence size() + 1. The
// certificate text is kept as read and is not parsed here.
void CertificateAuthority::load(const std::string& certificatePem, const std::string& keyPemText) {
  check(mbedtls_pk_parse_key(&key_, reinterpret_cast<const unsigned char*>(keyPemText.c_str()),
                             keyPemText.size() + 1, nullptr, 0),
        "CA key");
  certificatePem_ = certificatePem;
}

// Subject and issuer key are the same key, so the certificate is self-signed. Basic constraints
// mark it as a CA with path length 0, so it may sign end-entity certificates only.
void CertificateAuthority::createKeyAndCertificate() {
  generateP256(&key_, random_);
  CertWriter crt;
  setCommon(&crt.ctx, random_, 3650);
  mbedtls_x509write_crt_set_subject_key(&crt.ctx, &key_);
  mbedtls_x509write_crt_set_issuer_key(&crt.ctx, &key_);
  check(mbedtls_x509write_crt_set_subject_name(&crt.ctx, kSubject), "CA subject");
  check(mbedtls_x509write_crt_set_issuer_name(&crt.ctx, kSubject), "CA issuer");
  check(mbedtls_x509write_crt_set_basic_constraints(&crt.ctx, 1, 0), "basic constraints");
  check(mbedtls_x509write_crt_set_key_usage(&crt.ctx, MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN),
        "key usage");
  check(mbedtls_x509write_crt_set_subject_key_identifier(&crt.ctx), "subject key identifier");
  check(mbedtls_x509write_crt_set_authority_key_identifier(&crt.ctx), "authority key identifier");
  certificatePem_ = certificatePemOf(&crt.ctx, random_);
}

void CertificateAuthority::writeServerCertificate(const std::vector<std::string>& hostNames) {
  Pk serverKey;
  generateP256(&serverKey.ctx, random_);
  CertWriter crt;
  setCommon(&crt.ctx, random_, 825);
  mbedtls_x509write_crt_set_subject_key(&crt.ctx, &serverKey.ctx);
  mbedtls_x509write_crt_set_issuer_key(&crt.ctx, &key_);
  // With no host names the subject CN falls back to localhost, while the subjectAltName extension
  // is then empty.
  std::string subject = "CN=" + (hostNames.empty() ? std::string("localhost") : hostNames.front()) +
                        ",O=Veltaris Reference Server";
  check(mbedtls_x509write_crt_set_subject_name(&crt.ctx, subject.c_str()), "server subject");
  check(mbedtls_x509write_crt_set_issuer_name(&crt.ctx, kSubject), "server issuer");
  // Marks the certificate as not a CA; -1 leaves out the path length.
  check(mbedtls_x509write_crt_set_basic_constraints(&crt.ctx, 0, -1), "basic constraints");
  check(mbedtls_x509write_crt_set_key_usage(&crt.ctx, MBEDTLS_X509_KU_DIGITAL_SIGNATURE), "key usage");
  Bytes san = subjectAltNames(hostNames);
  // The 0 argument leaves the extension non-critical.
  check(mbedtls_x509write_crt_set_extension(&crt.ctx, MBEDTLS_OID_SUBJECT_ALT_NAME,
                                            MBEDTLS_OID_SIZE(MBEDTLS_OID_SUBJECT_ALT_NAME), 0,
                                            san.data(), san.size()),
        "subject alternative names");
  check(mbedtls_x509write_crt_set_subject_key_identifier(&crt.ctx), "subject key identifier");
  check(mbedtls_x509write_crt_set_authority_key_identifier(&crt.ctx), "authority key identifier");
  // The server key is written before its certificate, and each call replaces both files.
  writeFile(serverKeyFile(), keyPem(&serverKey.ctx), 0600);
  writeFile(serverCertificateFile(), certificatePemOf(&crt.ctx, random_), 0644);
}

// The request must parse, and verify with its own key, before anything is signed.
std::string CertificateAuthority::issue(const std::string& requestPem, const std::string& subject) {
  CertificateRequest request(requestPem);
  if (!request.signatureValid()) throw CertificateError("the request's signature does not verify");
  CertWriter crt;
  setCommon(&crt.ctx, random_, 730);
  mbedtls_x509write_crt_set_subject_key(&crt.ctx, request.publicKey());
  mbedtls_x509write_crt_set_issuer_key(&crt.ctx, &key_);
  if (mbedtls_x509write_crt_set_subject_name(&crt.ctx, subject.c_str()) != 0)
    throw CertificateError("the user's subject name is not a distinguished name: " + subject);
  check(mbedtls_x509write_crt_set_issuer_name(&crt.ctx, kSubject), "issuer");
  check(mbedtls_x509write_crt_set_basic_constraints(&crt.ctx, 0, -1), "basic constraints");
  // A key usage extension is added only when the request asks for one; otherwise the certificate
  // carries none.
  if (auto usage = request.keyUsage())
    check(mbedtls_x509write_crt_set_key_usage(&crt.ctx, *usage), "key usage");
  check(mbedtls_x509write_crt_set_subject_key_identifier(&crt.ctx), "subject key identifier");
  check(mbedtls_x509write_crt_set_authority_key_identifier(&crt.ctx), "authority key identifier");
  return certificatePemOf(&crt.ctx, random_);
}

}  // namespace veltaris::refserver
