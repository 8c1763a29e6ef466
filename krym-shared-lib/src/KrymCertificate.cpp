// KrymHelper: storing a signed certificate on the module.
#include "KrymHelper.h"

#include <mbedtls/error.h>

#include "KrymCertificateParse.h"

namespace {

// mbed TLS writes the code's description into the 256-byte buffer, cutting longer text.
std::string sMbedtlsErrorText(int iResult)
{
    char szText[256];
    mbedtls_strerror(iResult, szText, sizeof(szText));
    return szText;
}

} // namespace

// On failure the detailed mbed TLS text goes to the log at failure level. `err` is then replaced
// with a general message for the caller.
CK_RV KrymHelper::rvParseCertificate(std::string& err, ParsedCertificate& parsed, const std::string& certificate,
                                     bool isFile)
{
    int iParse = iParseCertificateForImport(&parsed, certificate, isFile);
    if (iParse == 0)
        return CKR_OK;
    err = sMbedtlsErrorText(iParse);
    m_log.log(halvor::LOG_FAILURE, err);
    err = "Failed to read PEM file.";
    return CKR_FUNCTION_FAILED;
}

// Creates a public token object holding the certificate's DER and its subject name. The template
// points into `parsed`, `label` and `pId`, which must stay alive through C_CreateObject. The new
// handle is not returned.
CK_RV KrymHelper::rvCreateCertificate(CK_SESSION_HANDLE hSession, const std::string& label,
                                      const unsigned char* pId, size_t idLength, const ParsedCertificate& parsed)
{
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    CK_ATTRIBUTE aTemplate[] = {
        {CKA_CLASS, &objectClass, sizeof(objectClass)},
        {CKA_TOKEN, &m_bTrue, sizeof(CK_BBOOL)},
        {CKA_PRIVATE, &m_bFalse, sizeof(CK_BBOOL)},
        {CKA_CERTIFICATE_TYPE, &certificateType, sizeof(certificateType)},
        {CKA_ID, const_cast<unsigned char*>(pId), ulAttributeLength(idLength)},
        {CKA_LABEL, const_cast<char*>(label.data()), ulAttributeLength(label.size())},
        {CKA_SUBJECT, const_cast<unsigned char*>(parsed.crt.subject_raw.p), ulAttributeLength(parsed.crt.subject_raw.len)},
        {CKA_VALUE, const_cast<unsigned char*>(parsed.crt.raw.p), ulAttributeLength(parsed.crt.raw.len)},
    };
    CK_OBJECT_HANDLE hCertificate = CK_INVALID_HANDLE;
    // The count 8 is the number of template entries, so adding an attribute means raising it too.
    return g_pFunctionList->C_CreateObject(hSession, aTemplate, 8, &hCertificate);
}

// Parses before opening a session, so unreadable input fails with CKR_FUNCTION_FAILED before any
// module call.
CK_RV KrymHelper::iImportCertificate(std::string& err, CK_SLOT_ID slotId, const std::string& label,
                                     const unsigned char* pId, size_t idLength,
                                     const std::string& certificate, bool isFile)
{
    // Logs only for a file path. The ID is printed as raw text.
    if (isFile)
        m_log.log(halvor::LOG_INFO, "Importing certificate from %s to id %s", certificate.c_str(),
                  std::string(reinterpret_cast<const char*>(pId), idLength).c_str());

    ParsedCertificate parsed;
    if (rvParseCertificate(err, parsed, certificate, isFile) != CKR_OK)
        return CKR_FUNCTION_FAILED;
    // The certificate is public: no login.
    OperationGuard operation;
    // A read-write session is needed to create an object. The null PIN means no login.
    CK_RV rv =
        iBeginOperation(operation, err, slotId, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, "Failed to initialize.");
    if (rv != CKR_OK)
        return rv;
    rv = rvCreateCertificate(operation.session.hSession, label, pId, idLength, parsed);
    // The module's own code is returned, with a fixed message in `err`.
    if (rv != CKR_OK)
        err = "Failed to create object.";
    return rv;
}
