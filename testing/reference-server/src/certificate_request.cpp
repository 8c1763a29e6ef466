/*
 * Wraps a PKCS#10 request parsed by mbed TLS. The constructor parses the PEM and throws
 * CertificateError on failure, so every object holds a parsed request. signatureValid recomputes
 * the digest over the raw CertificationRequestInfo and checks it against the request's own public
 * key. keyUsage walks that same DER by hand to find the keyUsage extension inside an
 * extensionRequest attribute.
 */
#include "certificate_request.h"

#include <mbedtls/asn1.h>
#include <mbedtls/md.h>
#include <mbedtls/oid.h>

#include <cstring>

namespace veltaris::refserver {
namespace {

constexpr int kSequence = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE;
constexpr int kSet = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SET;
// The tag of the [0] attributes field, which is 0xA0.
constexpr int kAttributes = MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | 0;

bool oidIs(const unsigned char* p, size_t len, const char* oid, size_t oidLen) {
  return len == oidLen && std::memcmp(p, oid, len) == 0;
}

// Extensions ::= SEQUENCE OF Extension; looks for keyUsage only.
std::optional<unsigned int> keyUsageIn(unsigned char* p, const unsigned char* end) {
  // Each Extension is a SEQUENCE of an OID, an optional BOOLEAN critical flag and an OCTET STRING
  // wrapping the value. Extensions other than keyUsage are skipped by jumping to their end, and
  // any bad tag or length gives nullopt.
  size_t len = 0;
  if (mbedtls_asn1_get_tag(&p, end, &len, kSequence) != 0) return std::nullopt;
  const unsigned char* extensionsEnd = p + len;
  while (p < extensionsEnd) {
    if (mbedtls_asn1_get_tag(&p, extensionsEnd, &len, kSequence) != 0) return std::nullopt;
    unsigned char* extensionEnd = p + len;
    if (mbedtls_asn1_get_tag(&p, extensionEnd, &len, MBEDTLS_ASN1_OID) != 0) return std::nullopt;
    bool isKeyUsage = oidIs(p, len, MBEDTLS_OID_KEY_USAGE, MBEDTLS_OID_SIZE(MBEDTLS_OID_KEY_USAGE));
    p += len;
    int critical = 0;
    mbedtls_asn1_get_bool(&p, extensionEnd, &critical);  // optional, defaults to false
    if (mbedtls_asn1_get_tag(&p, extensionEnd, &len, MBEDTLS_ASN1_OCTET_STRING) != 0)
      return std::nullopt;
    if (isKeyUsage) {
      mbedtls_asn1_bitstring bits;
      if (mbedtls_asn1_get_bitstring(&p, p + len, &bits) != 0 || bits.len == 0) return std::nullopt;
      // The first bit-string byte carries bits 0 to 7, and the second byte carries decipherOnly,
      // shifted to 0x8000 to match the MBEDTLS_X509_KU_* values. A value byte of 0x80, for
      // example, gives MBEDTLS_X509_KU_DIGITAL_SIGNATURE.
      unsigned int usage = bits.p[0];
      if (bits.len > 1) usage |= static_cast<unsigned int>(bits.p[1]) << 8;
      return usage;
    }
    p = extensionEnd;
  }
  return std::nullopt;
}

}  // namespace

CertificateRequest::CertificateRequest(const std::string& pem) {
  mbedtls_x509_csr_init(&csr_);
  // The length counts the terminating NUL, which mbed TLS needs in order to treat the input as
  // PEM.
  if (mbedtls_x509_csr_parse(&csr_, reinterpret_cast<const unsigned char*>(pem.c_str()),
                             pem.size() + 1) != 0) {
    // Freed here because the destructor does not run when the constructor throws.
    mbedtls_x509_csr_free(&csr_);
    throw CertificateError("not a PKCS#10 certificate request in PEM");
  }
}

CertificateRequest::~CertificateRequest() { mbedtls_x509_csr_free(&csr_); }

bool CertificateRequest::signatureValid() const {
  const mbedtls_md_info_t* md = mbedtls_md_info_from_type(csr_.sig_md);
  // A digest type that mbed TLS does not know counts as a failed signature.
  if (!md) return false;
  unsigned char hash[MBEDTLS_MD_MAX_SIZE];
  if (mbedtls_md(md, csr_.cri.p, csr_.cri.len, hash) != 0) return false;
  // The verification does not change the key; the C interface is not const.
  auto* key = const_cast<mbedtls_pk_context*>(&csr_.pk);
  return mbedtls_pk_verify_ext(csr_.sig_pk, csr_.sig_opts, key, csr_.sig_md, hash,
                               mbedtls_md_get_size(md), csr_.sig.p, csr_.sig.len) == 0;
}

// CertificationRequestInfo ::= SEQUENCE { version, subject, subjectPKInfo,
//   [0] attributes }, where an extensionRequest attribute holds the extensions.
std::optional<unsigned int> CertificateRequest::keyUsage() const {
  // cri spans the whole CertificationRequestInfo including its outer tag, so the first get_tag
  // enters it. Only the first extensionRequest attribute is read, and a request without the [0]
  // attributes field gives nullopt.
  unsigned char* p = csr_.cri.p;
  const unsigned char* end = p + csr_.cri.len;
  size_t len = 0;
  int version = 0;
  if (mbedtls_asn1_get_tag(&p, end, &len, kSequence) != 0) return std::nullopt;
  end = p + len;
  if (mbedtls_asn1_get_int(&p, end, &version) != 0) return std::nullopt;
  for (int skipped = 0; skipped < 2; ++skipped) {  // subject, subjectPKInfo
    if (mbedtls_asn1_get_tag(&p, end, &len, kSequence) != 0) return std::nullopt;
    p += len;
  }
  if (mbedtls_asn1_get_tag(&p, end, &len, kAttributes) != 0) return std::nullopt;
  const unsigned char* attributesEnd = p + len;
  while (p < attributesEnd) {
    if (mbedtls_asn1_get_tag(&p, attributesEnd, &len, kSequence) != 0) return std::nullopt;
    unsigned char* attributeEnd = p + len;
    if (mbedtls_asn1_get_tag(&p, attributeEnd, &len, MBEDTLS_ASN1_OID) != 0) return std::nullopt;
    bool isExtensionRequest = oidIs(p, len, MBEDTLS_OID_PKCS9_CSR_EXT_REQ,
                                    MBEDTLS_OID_SIZE(MBEDTLS_OID_PKCS9_CSR_EXT_REQ));
    p += len;
    if (isExtensionRequest) {
      if (mbedtls_asn1_get_tag(&p, attributeEnd, &len, kSet) != 0) return std::nullopt;
      // Its result is returned as it is, so an extensionRequest without keyUsage ends the search.
      return keyUsageIn(p, p + len);
    }
    p = attributeEnd;
  }
  return std::nullopt;
}

}  // namespace veltaris::refserver
