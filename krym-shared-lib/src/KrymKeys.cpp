// KrymHelper: EC key pair generation with the enrollment's templates.
#include "KrymHelper.h"

#include <cstring>

namespace {

// One row of the curve table: the kind and size a caller asks for, and the OID content bytes that
// go into CKA_EC_PARAMS; only the first u8Length bytes of abOid are used.
struct CurveOid {
    KeyKind kind;
    CK_ULONG ulBits;        // 0: any size
    // Number of meaningful bytes in abOid, at most 9; it becomes the DER length byte.
    unsigned char u8Length;
    unsigned char abOid[9];
};

// Named curves by kind and size, as DER OID content bytes.
const CurveOid s_aCurves[] = {
    {KeyKind_NistPrime, 192, 8, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x01}},
    {KeyKind_NistPrime, 224, 5, {0x2b, 0x81, 0x04, 0x00, 0x21}},
    {KeyKind_NistPrime, 256, 8, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07}},
    {KeyKind_NistPrime, 384, 5, {0x2b, 0x81, 0x04, 0x00, 0x22}},
    {KeyKind_NistPrime, 521, 5, {0x2b, 0x81, 0x04, 0x00, 0x23}},
    {KeyKind_Koblitz, 192, 5, {0x2b, 0x81, 0x04, 0x00, 0x1f}},
    {KeyKind_Koblitz, 224, 5, {0x2b, 0x81, 0x04, 0x00, 0x20}},
    {KeyKind_Koblitz, 256, 5, {0x2b, 0x81, 0x04, 0x00, 0x0a}},
    {KeyKind_Brainpool, 256, 9, {0x2b, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}},
    {KeyKind_Brainpool, 384, 9, {0x2b, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0b}},
    {KeyKind_Brainpool, 512, 9, {0x2b, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0d}},
    // The edwards curves by their RFC 8410 OIDs 1.3.101.112 and 1.3.101.113.
    {KeyKind_Curve25519, 0, 3, {0x2b, 0x65, 0x70}},
    {KeyKind_Curve448, 0, 3, {0x2b, 0x65, 0x71}},
};

// Returns the first row of the kind whose size equals `ulBits` or is 0, so that any `ulBits`
// matches; KeyKind_Curve25519 with 0 or with 256 finds the same row. Returns null when nothing
// matches, such as KeyKind_NistPrime with 255.
const CurveOid* pFindCurve(KeyKind kind, CK_ULONG ulBits)
{
    for (const CurveOid& curve : s_aCurves)
        if (curve.kind == kind && (curve.ulBits == 0 || curve.ulBits == ulBits))
            return &curve;
    return nullptr;
}

} // namespace

// The whole operation runs in its own read-write session, logged in as the user, and the guard
// keeps it open until the return. Both keys take `token`, and the public key is never private.
CK_RV KrymHelper::iGenerateKeyPair(std::string& err, CK_SLOT_ID slotId, const std::string& pin,
                                   const std::string& label, const std::string& id, KeyKind kind,
                                   CK_ULONG bits, bool token, bool privateKeyPrivate,
                                   bool privateKeyExtractable)
{
    OperationGuard operation;
    CK_RV rv = iBeginOperation(operation, err, slotId, CKF_RW_SESSION | CKF_SERIAL_SESSION, &pin);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE hPublicKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE hPrivateKey = CK_INVALID_HANDLE;
    // The key handles are dropped; the caller gets only the return code.
    return iGenerateKeyPairInSession(operation.session.hSession, label, id, kind, bits, token, false, token,
                                     privateKeyPrivate, privateKeyExtractable, &hPublicKey, &hPrivateKey);
}

CK_RV KrymHelper::iGenerateKeyPairInSession(CK_SESSION_HANDLE hSession, const std::string& label,
                                            const std::string& id, KeyKind kind, CK_ULONG bits,
                                            bool publicToken, bool publicPrivate, bool privateToken,
                                            bool privatePrivate, bool privateExtractable,
                                            CK_OBJECT_HANDLE* phPublicKey, CK_OBJECT_HANDLE* phPrivateKey)
{
    // An unknown pair of kind and size gives CKR_GENERAL_ERROR before the module is touched.
    const CurveOid* pCurve = pFindCurve(kind, bits);
    if (pCurve == nullptr)
        return CKR_GENERAL_ERROR;

    // CKA_EC_PARAMS holds a DER OBJECT IDENTIFIER: tag 0x06, one short-form length byte (no OID in
    // the table exceeds 9 bytes), then the content, so 2 + 9 bytes suffice. A 5-byte OID, for
    // example, gives a 7-byte parameter.
    unsigned char abEcParams[2 + sizeof(pCurve->abOid)];
    abEcParams[0] = 0x06;
    abEcParams[1] = pCurve->u8Length;
    memcpy(abEcParams + 2, pCurve->abOid, pCurve->u8Length);

    CK_MECHANISM mechanism = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    CK_KEY_TYPE keyType = CKK_EC;
    // The attribute templates take non-const pointers; the lengths come from ulAttributeLength.
    void* pLabel = const_cast<char*>(label.data());
    void* pId = const_cast<char*>(id.data());

    // The public key can verify only, not encrypt or wrap, and carries the same label and ID as
    // the private key, so searches by either find both.
    CK_ATTRIBUTE aPublicTemplate[] = {
        {CKA_EC_PARAMS, abEcParams, static_cast<CK_ULONG>(2 + pCurve->u8Length)},
        {CKA_LABEL, pLabel, ulAttributeLength(label.size())},
        {CKA_ID, pId, ulAttributeLength(id.size())},
        {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
        {CKA_VERIFY, &m_bTrue, sizeof(CK_BBOOL)},
        {CKA_ENCRYPT, &m_bFalse, sizeof(CK_BBOOL)},
        {CKA_WRAP, &m_bFalse, sizeof(CK_BBOOL)},
        {CKA_TOKEN, pFlag(publicToken), sizeof(CK_BBOOL)},
        {CKA_PRIVATE, pFlag(publicPrivate), sizeof(CK_BBOOL)},
    };
    // The private key can sign only and is always sensitive; whether it is a token object, private
    // or extractable comes from the caller.
    CK_ATTRIBUTE aPrivateTemplate[] = {
        {CKA_LABEL, pLabel, ulAttributeLength(label.size())},
        {CKA_ID, pId, ulAttributeLength(id.size())},
        {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
        {CKA_SIGN, &m_bTrue, sizeof(CK_BBOOL)},
        {CKA_DECRYPT, &m_bFalse, sizeof(CK_BBOOL)},
        {CKA_UNWRAP, &m_bFalse, sizeof(CK_BBOOL)},
        {CKA_SENSITIVE, &m_bTrue, sizeof(CK_BBOOL)},
        {CKA_TOKEN, pFlag(privateToken), sizeof(CK_BBOOL)},
        {CKA_PRIVATE, pFlag(privatePrivate), sizeof(CK_BBOOL)},
        {CKA_EXTRACTABLE, pFlag(privateExtractable), sizeof(CK_BBOOL)},
    };
    // The counts 9 and 10 must match the template arrays above: adding an attribute without
    // changing them leaves it unsent, and removing one makes the module read past the array.
    return g_pFunctionList->C_GenerateKeyPair(hSession, &mechanism, aPublicTemplate, 9, aPrivateTemplate,
                                              10, phPublicKey, phPrivateKey);
}
