#pragma once
// Reading the certificate that an import stores on the module: the parse
// step of KrymHelper::iImportCertificate, kept apart from the module calls.
#include <mbedtls/x509_crt.h>

#include <string>

// Owns a parsed certificate for the length of one import.
struct ParsedCertificate {
    mbedtls_x509_crt crt;
    ParsedCertificate() { mbedtls_x509_crt_init(&crt); }
    ~ParsedCertificate() { mbedtls_x509_crt_free(&crt); }
    ParsedCertificate(const ParsedCertificate&) = delete;
    ParsedCertificate& operator=(const ParsedCertificate&) = delete;
};

// Parses the file at the path (isFile), else the text itself as PEM or DER
// (DER exactly as long as the text).
// Returns 0, or mbed TLS's code: negative when nothing could be read, the
// number of unreadable certificates when only part of a PEM chain could.
// On 0, pParsed->crt.raw is the DER of the first certificate and
// subject_raw its subject name inside it: the values that the import stores.
int iParseCertificateForImport(ParsedCertificate* pParsed, const std::string& certificate, bool isFile);
