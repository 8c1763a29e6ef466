// The mechanisms of the module and its random number generator.
#include "vtoken_ec.h"
#include "vtoken_entry.h"

namespace {

// Named prime curves from P-192 to P-521 (brainpoolP512r1 lies in between).
const CK_ULONG kMinKeyBits = 192;
const CK_ULONG kMaxKeyBits = 521;

// Each mechanism below claims prime-field curves, named-curve parameters and uncompressed points.
// Signing entries add sign and verify on top of these.
const CK_FLAGS kEcCapabilities = CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS;
const CK_FLAGS kSignFlags = CKF_HW | CKF_SIGN | CKF_VERIFY | kEcCapabilities;

// Each entry pairs a mechanism type with the flags that C_GetMechanismInfo reports and a digest.
// The hashed ECDSA variants name their digest. Key-pair generation and plain CKM_ECDSA carry
// MBEDTLS_MD_NONE.
const vt::Mechanism s_aMechanisms[] = {
    {CKM_EC_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR | kEcCapabilities, MBEDTLS_MD_NONE},
    {CKM_ECDSA, kSignFlags, MBEDTLS_MD_NONE},
    {CKM_ECDSA_SHA1, kSignFlags, MBEDTLS_MD_SHA1},
    {CKM_ECDSA_SHA224, kSignFlags, MBEDTLS_MD_SHA224},
    {CKM_ECDSA_SHA256, kSignFlags, MBEDTLS_MD_SHA256},
    {CKM_ECDSA_SHA384, kSignFlags, MBEDTLS_MD_SHA384},
    {CKM_ECDSA_SHA512, kSignFlags, MBEDTLS_MD_SHA512},
};
// Seven entries, so every caller of the list sees a count of 7.
const CK_ULONG kMechanismCount = sizeof(s_aMechanisms) / sizeof(s_aMechanisms[0]);

} // namespace

// Linear search of the static table. The pointer it returns stays valid for the life of the
// program. An unknown type yields nullptr.
const vt::Mechanism* vt::pMechanism(CK_MECHANISM_TYPE type)
{
    for (const Mechanism& mechanism : s_aMechanisms)
        if (mechanism.type == type)
            return &mechanism;
    return nullptr;
}

CK_RV vt_C_GetMechanismList(CK_SLOT_ID slotId, CK_MECHANISM_TYPE_PTR pMechanismList, CK_ULONG_PTR pulCount)
{
    VT_ENTER();
    if (pulCount == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (!vt::bSlotPresent(slotId, nullptr))
        return CKR_SLOT_ID_INVALID;
    // Size query: a null list reports the count of 7 and succeeds without writing anything.
    if (pMechanismList == nullptr) {
        *pulCount = kMechanismCount;
        return CKR_OK;
    }
    // A short buffer is left untouched, but the count still reports the 7 slots needed.
    if (*pulCount < kMechanismCount) {
        *pulCount = kMechanismCount;
        return CKR_BUFFER_TOO_SMALL;
    }
    for (CK_ULONG i = 0; i < kMechanismCount; ++i)
        pMechanismList[i] = s_aMechanisms[i].type;
    *pulCount = kMechanismCount;
    return CKR_OK;
}

CK_RV vt_C_GetMechanismInfo(CK_SLOT_ID slotId, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo)
{
    VT_ENTER();
    if (pInfo == nullptr)
        return CKR_ARGUMENTS_BAD;
    if (!vt::bSlotPresent(slotId, nullptr))
        return CKR_SLOT_ID_INVALID;
    const vt::Mechanism* pKnown = vt::pMechanism(type);
    if (pKnown == nullptr)
        return CKR_MECHANISM_INVALID;
    // The same range, 192 to 521 bits, is reported for every mechanism, whatever its type.
    pInfo->ulMinKeySize = kMinKeyBits;
    pInfo->ulMaxKeySize = kMaxKeyBits;
    pInfo->flags = pKnown->flags;
    return CKR_OK;
}

CK_RV vt_C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    // A null seed with zero length passes this check but still gets CKR_RANDOM_SEED_NOT_SUPPORTED.
    if (pSeed == nullptr && ulSeedLen > 0)
        return CKR_ARGUMENTS_BAD;
    // The generator seeds itself from the system; outside seeds are not taken.
    return CKR_RANDOM_SEED_NOT_SUPPORTED;
}

CK_RV vt_C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen)
{
    VT_ENTER();
    VT_SESSION(pSession, hSession);
    if (pRandomData == nullptr && ulRandomLen > 0)
        return CKR_ARGUMENTS_BAD;
    // The generator hands out at most 1024 bytes per request.
    for (CK_ULONG ulDone = 0; ulDone < ulRandomLen;) {
        // Example: 2500 bytes are drawn as 1024, 1024, then 452. A zero length skips the loop and
        // succeeds.
        const size_t chunk = ulRandomLen - ulDone < 1024 ? ulRandomLen - ulDone : 1024;
        // A failing chunk returns at once, so bytes written by earlier chunks stay in the buffer.
        if (vt::iRandom(nullptr, pRandomData + ulDone, chunk) != 0)
            return CKR_FUNCTION_FAILED;
        ulDone += chunk;
    }
    return CKR_OK;
}
