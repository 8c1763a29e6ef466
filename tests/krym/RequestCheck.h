#pragma once
// Independent checks of a certificate request: mbed TLS's parser and
// signature verification, and the openssl command.
#include <mbedtls/ecp.h>
#include <mbedtls/sha256.h>
#include <mbedtls/x509_csr.h>

#include <string>
#include <vector>

#include "KrymTestSupport.h"

namespace krymtest {

struct ParsedRequest {
    int parse = -1;
    int verify = -1;
    std::string subject;
    std::vector<unsigned char> publicPoint;  // EC keys: uncompressed point
    std::vector<unsigned char> signature;
};

inline ParsedRequest parseRequest(const std::string& pem)
{
    ParsedRequest parsed;
    mbedtls_x509_csr csr;
    mbedtls_x509_csr_init(&csr);
    parsed.parse = mbedtls_x509_csr_parse(&csr, (const unsigned char*)pem.c_str(), pem.size() + 1);
    if (parsed.parse == 0) {
        char dn[512];
        mbedtls_x509_dn_gets(dn, sizeof(dn), &csr.subject);
        parsed.subject = dn;
        unsigned char hash[32];
        mbedtls_sha256_ret(csr.cri.p, csr.cri.len, hash, 0);
        parsed.verify = mbedtls_pk_verify(&csr.pk, MBEDTLS_MD_SHA256, hash, sizeof(hash), csr.sig.p, csr.sig.len);
        parsed.signature.assign(csr.sig.p, csr.sig.p + csr.sig.len);
        if (mbedtls_pk_can_do(&csr.pk, MBEDTLS_PK_ECKEY)) {
            const mbedtls_ecp_keypair* ec = mbedtls_pk_ec(csr.pk);
            unsigned char point[2 * MBEDTLS_ECP_MAX_BYTES + 1];
            size_t length = 0;
            mbedtls_ecp_point_write_binary(&ec->grp, &ec->Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &length, point, sizeof(point));
            parsed.publicPoint.assign(point, point + length);
        }
    }
    mbedtls_x509_csr_free(&csr);
    return parsed;
}

// The two INTEGERs of a DER ECDSA-Sig-Value; empty when it is not one.
inline std::vector<std::vector<unsigned char>> ecdsaIntegers(const std::vector<unsigned char>& der)
{
    std::vector<std::vector<unsigned char>> integers;
    if (der.size() < 2 || der[0] != 0x30 || der[1] != der.size() - 2)
        return {};
    size_t i = 2;
    while (i + 2 <= der.size() && der[i] == 0x02) {
        size_t length = der[i + 1];
        if (i + 2 + length > der.size())
            return {};
        integers.emplace_back(der.begin() + i + 2, der.begin() + i + 2 + length);
        i += 2 + length;
    }
    return i == der.size() ? integers : std::vector<std::vector<unsigned char>>{};
}

// DER INTEGER contents in their one valid form: positive and minimal.
inline bool bCanonicalPositive(const std::vector<unsigned char>& integer)
{
    if (integer.empty() || (integer[0] & 0x80))
        return false;
    return integer[0] != 0 || (integer.size() > 1 && (integer[1] & 0x80));
}

// Runs openssl on the request: the exit status of -verify, and the -text dump.
inline int iOpensslVerify(const std::string& dir, const std::string& pem, std::string* pText)
{
    const std::string path = dir + "/request.pem";
    vWriteFile(path, pem);
    std::string output;
    int status = iRun("openssl req -in '" + path + "' -noout -verify", &output);
    iRun("openssl req -in '" + path + "' -noout -text", pText);
    return status;
}

} // namespace krymtest
