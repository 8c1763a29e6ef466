// The certificate text that an import stores on the module (the server's
// reply, or a file): PEM or DER, parsed up to the point where the module
// would be called.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KrymCertificateParse.h"

namespace {

bool bInside(const unsigned char* p, size_t length, const unsigned char* pOuter, size_t outerLength)
{
    return p >= pOuter && length <= outerLength && static_cast<size_t>(p - pOuter) <= outerLength - length;
}

// What the import hands to the module: CKA_VALUE is one whole DER certificate
// that reads back to the same certificate, CKA_SUBJECT lies inside it.
void vCheckParsed(const mbedtls_x509_crt& crt, const std::string& text)
{
    if (crt.raw.p == nullptr || crt.raw.len == 0 || crt.subject_raw.p == nullptr || crt.subject_raw.len == 0)
        abort();
    if (!bInside(crt.subject_raw.p, crt.subject_raw.len, crt.raw.p, crt.raw.len))
        abort();
    // PEM is longer than its DER; DER is handed on as it came.
    if (crt.raw.len > text.size())
        abort();
    if (strstr(text.c_str(), "-----BEGIN CERTIFICATE-----") == nullptr &&
        memcmp(crt.raw.p, text.data(), crt.raw.len) != 0)
        abort();

    ParsedCertificate again;
    if (mbedtls_x509_crt_parse_der(&again.crt, crt.raw.p, crt.raw.len) != 0)
        abort();
    if (again.crt.raw.len != crt.raw.len || memcmp(again.crt.raw.p, crt.raw.p, crt.raw.len) != 0)
        abort();
    if (again.crt.subject_raw.p - again.crt.raw.p != crt.subject_raw.p - crt.raw.p ||
        again.crt.subject_raw.len != crt.subject_raw.len)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParsedCertificate parsed;
    if (iParseCertificateForImport(&parsed, text, false) == 0)
        vCheckParsed(parsed.crt, text);
    return 0;
}
