// KrymHelper: storing a signed certificate on the module.
#include "KrymHelper.h"

#include <mbedtls/error.h>

#include "KrymCertificateParse.h"

namespace {

std::string sMbedtlsErrorText(int iResult)
{
    char szText[256];
    mbedtls_strerror(iResult, szText, sizeof(szText));
    return szText;
}

} // namespace

CK_RV KrymHelper::iImportCertificate(std::string& err, CK_SLOT_ID slotId, const std::string& label,
                                     const unsigned char* pId, size_t idLength,
                                     const std::string& certificate, bool isFile)
{
    if (isFile)
        m_log.log(halvor::LOG_INFO, "Importing certificate from %s to id %s", certificate.c_str(),
                  std::string(reinterpret_cast<const char*>(pId), idLength).c_str());

    ParsedCertificate parsed;
    int iParse = iParseCertificateForImport(&parsed, certificate, isFile);
    if (iParse != 0) {
        err = sMbedtlsErrorText(iParse);
        m_log.log(halvor::LOG_FAILURE, err);
        err = "Failed to read PEM file.";
        return CKR_FUNCTION_FAILED;
    }
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    CK_ATTRIBUTE aTemplate[] = {
        {CKA_CLASS, &objectClass, sizeof(objectClass)},
        {CKA_TOKEN, &m_bTrue, sizeof(CK_BBOOL)},
        {CKA_PRIVATE, &m_bFalseAlso, sizeof(CK_BBOOL)},
        {CKA_CERTIFICATE_TYPE, &certificateType, sizeof(certificateType)},
        {CKA_ID, const_cast<unsigned char*>(pId), ulAttributeLength(idLength)},
        {CKA_LABEL, const_cast<char*>(label.data()), ulAttributeLength(label.size())},
        {CKA_SUBJECT, parsed.crt.subject_raw.p, ulAttributeLength(parsed.crt.subject_raw.len)},
        {CKA_VALUE, parsed.crt.raw.p, ulAttributeLength(parsed.crt.raw.len)},
    };

    // The certificate is public: no login.
    OperationGuard operation;
    CK_RV rv =
        iBeginOperation(operation, err, slotId, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, "Failed to initialize.");
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE hCertificate = CK_INVALID_HANDLE;
    rv = g_pFunctionList->C_CreateObject(operation.session.hSession, aTemplate, 8, &hCertificate);
    if (rv != CKR_OK)
        err = "Failed to create object.";
    return rv;
}
