// KrymHelper: a new certificate in place of the module's old one, in one
// session, so that the old certificate goes only once the new one is at hand
// and is found again by its attributes (an object handle holds only within
// the session that found it).
#include "KrymHelper.h"

#include "KrymCertificateParse.h"

namespace {

// Room for the certificates that carry the label and ID: one is expected.
const CK_ULONG s_ulOldCapacity = 2;

} // namespace

CK_RV KrymHelper::iReplaceCertificate(std::string& err, CK_SLOT_ID slotId, const std::string& pin,
                                      const std::string& label, const unsigned char* pId, size_t idLength,
                                      const std::string& certificate, ReplaceOutcome* pOutcome)
{
    *pOutcome = ReplaceOutcome_Unchanged;
    ParsedCertificate parsed;
    if (rvParseCertificate(err, parsed, certificate, false) != CKR_OK)
        return CKR_FUNCTION_FAILED;

    OperationGuard operation;
    CK_RV rv = iBeginOperation(operation, err, slotId, CKF_RW_SESSION | CKF_SERIAL_SESSION, &pin,
                               "Failed to initialize.");
    if (rv != CKR_OK)
        return rv;
    const CK_SESSION_HANDLE hSession = operation.session.hSession;

    CK_OBJECT_HANDLE ahOld[s_ulOldCapacity];
    CK_ULONG ulOld = s_ulOldCapacity;
    rv = iFindObjectsByLabelAndId(&operation.session.hSession, CKO_CERTIFICATE, ahOld, &ulOld, label, pId,
                                  idLength);
    if (rv != CKR_OK) {
        err = "Failed to find the existing certificate.";
        return rv;
    }
    if (ulOld > 1) {
        err = "The device holds more than one certificate with this label and ID.";
        return CKR_FUNCTION_FAILED;
    }
    // The old certificate, read before it goes, to store it again should the
    // new one be refused. Everything that can fail short of the module is
    // done before the destruction, so that creation follows it at once.
    ParsedCertificate old;
    bool bRestorable = false;
    if (ulOld == 1) {
        std::vector<unsigned char> oldValue;
        rv = iGetAttributeValue(err, hSession, ahOld[0], CKA_VALUE, oldValue);
        if (rv != CKR_OK) {
            err = "Failed to read the existing certificate.";
            return rv;
        }
        std::string parseErr;
        bRestorable = rvParseCertificate(parseErr, old, std::string(oldValue.begin(), oldValue.end()), false) ==
                      CKR_OK;
        rv = g_pFunctionList->C_DestroyObject(hSession, ahOld[0]);
        if (rv != CKR_OK) {
            m_log.log(halvor::LOG_FAILURE, "C_DestroyObject failed: 0x%lx", rv);
            err = "Failed to delete existing certificate.";
            return rv;
        }
    }
    rv = rvCreateCertificate(hSession, label, pId, idLength, parsed);
    if (rv == CKR_OK) {
        *pOutcome = ReplaceOutcome_Replaced;
        return CKR_OK;
    }
    m_log.log(halvor::LOG_FAILURE, "C_CreateObject failed: 0x%lx", rv);
    err = "Failed to create object.";
    if (ulOld == 0)
        return rv;

    if (!bRestorable || rvCreateCertificate(hSession, label, pId, idLength, old) != CKR_OK) {
        m_log.log(halvor::LOG_FAILURE, "The old certificate could not be stored again");
        *pOutcome = ReplaceOutcome_NoneLeft;
    }
    return rv;
}
