// The parse step of a certificate import.
#include "KrymCertificateParse.h"

#include <cstring>

int iParseCertificateForImport(ParsedCertificate* pParsed, const std::string& certificate, bool isFile)
{
    if (isFile)
        return mbedtls_x509_crt_parse_file(&pParsed->crt, certificate.c_str());
    // The PEM parser needs the terminating NUL inside the parsed length; DER
    // must not get it, or a certificate missing its last byte would be read
    // with the NUL in that byte's place.
    const bool isPem = strstr(certificate.c_str(), "-----BEGIN CERTIFICATE-----") != nullptr;
    return mbedtls_x509_crt_parse(&pParsed->crt, reinterpret_cast<const unsigned char*>(certificate.c_str()),
                                  certificate.size() + (isPem ? 1 : 0));
}
