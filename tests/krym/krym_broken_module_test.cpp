// Answers that only a broken module gives: attribute lengths no attribute can
// have, more objects found than there was room for, ECDSA signatures with a
// zero half. Each must end the operation with its code and text, never with
// an exception or a malformed request.
#include <cstring>

#include "BrokenModule.h"
#include "RequestCheck.h"
#include "VtokenFixture.h"

using namespace krymtest;

namespace {

// The error text and log prefix the layer is expected to give for an unusable attribute length.
const char kLengthText[] = "The security module reported an invalid attribute length.";
const char kLengthLog[] = "C_GetAttributeValue reported an unusable length";

// The size query for one attribute type reports `length` instead of the truth.
struct LengthLie {
    CK_ATTRIBUTE_TYPE type;
    CK_ULONG length;
};
// This is global because a replaced list entry is a plain function pointer and cannot carry state.
// Each test sets it before installing rvLyingGetAttributeValue.
LengthLie s_lengthLie;

CK_RV rvLyingGetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                               CK_ULONG ulCount)
{
    // The real module answers first, so its return code and every other attribute stay truthful.
    CK_RV rv = BrokenModule::original()->C_GetAttributeValue(hSession, hObject, pTemplate, ulCount);
    for (CK_ULONG i = 0; i < ulCount; ++i)
        if (pTemplate[i].type == s_lengthLie.type && pTemplate[i].pValue == nullptr)
            pTemplate[i].ulValueLen = s_lengthLie.length;
    return rv;
}

struct LengthCase {
    const char* name;
    CK_ATTRIBUTE_TYPE type;
    CK_ULONG length;
    CK_RV rv;
};

// The last two cases pin the KRYM_MAX_ATTRIBUTE_LENGTH bound as inclusive: the limit is accepted
// and one more is refused.
const LengthCase lengthCases[] = {
    {"key_type_unavailable", CKA_KEY_TYPE, CK_UNAVAILABLE_INFORMATION, CKR_FUNCTION_FAILED},
    // 2^62 where CK_ULONG has 64 bits, 2^30 where it has 32 (Windows).
    {"ec_params_beyond_memory", CKA_EC_PARAMS, CK_ULONG(1) << (sizeof(CK_ULONG) * 8 - 2), CKR_FUNCTION_FAILED},
    {"ec_point_one_over_the_limit", CKA_EC_POINT, KRYM_MAX_ATTRIBUTE_LENGTH + 1, CKR_FUNCTION_FAILED},
    // The limit itself is still a usable length.
    {"ec_point_at_the_limit", CKA_EC_POINT, KRYM_MAX_ATTRIBUTE_LENGTH, CKR_OK},
};

class AttributeLengths : public VtokenTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(AttributeLengths, UnusableLengthEndsTheRequestWithCodeAndText)
{
    const LengthCase& c = GetParam();
    // The key is generated before BrokenModule is built, so generation runs against the real list.
    ASSERT_EQ(CKR_OK, rvGenerate());
    BrokenModule module;
    s_lengthLie = {c.type, c.length};
    module.list().C_GetAttributeValue = rvLyingGetAttributeValue;

    // pem and rv start with values that the call must overwrite, so output left untouched is
    // caught.
    std::string pem = "stale";
    CK_RV rv = CKR_GENERAL_ERROR;
    EXPECT_NO_THROW(
        rv = helper->iCreateCSR(kSlot, "CN=Alice", (const unsigned char*)kAlias, strlen(kAlias), kPin, err, pem, 5));
    EXPECT_EQ(c.rv, rv);
    if (c.rv == CKR_OK) {
        EXPECT_TRUE(err.empty()) << err;
        // At the limit the request must still come out signed and verifiable with its own public
        // key.
        EXPECT_EQ(0, parseRequest(pem).verify);
        return;
    }
    EXPECT_EQ(kLengthText, err);
    EXPECT_TRUE(log.bHasPrefix(40, kLengthLog));
    // A refused length must also clear any earlier PEM content.
    EXPECT_TRUE(pem.empty());
    // Once the length is refused, no signature is asked of the token.
    EXPECT_EQ(0u, ulVtokenCalls("C_Sign"));
}

INSTANTIATE_TEST_SUITE_P(Module, AttributeLengths, ::testing::ValuesIn(lengthCases),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST_F(VtokenTest, UnusableRsaModulusLengthFailsTheKeyLoad)
{
    {
        // The test's own logged-in read-write session creates an RSA key pair under kAlias. Its
        // scope ends before BrokenModule is built, so its C_Finalize goes to the real list.
        TestSession session(true, true);
        CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
        CK_KEY_TYPE rsa = CKK_RSA;
        CK_BBOOL yes = CK_TRUE;
        unsigned char modulus[256];
        // 256 bytes make a 2048-bit modulus with filler content, and the exponent is 65537.
        memset(modulus, 0xc5, sizeof(modulus));
        unsigned char exponent[] = {0x01, 0x00, 0x01};
        CK_ATTRIBUTE privateKey[] = {{CKA_CLASS, &privateClass, sizeof(privateClass)},
                                     {CKA_TOKEN, &yes, 1},
                                     {CKA_PRIVATE, &yes, 1},
                                     {CKA_KEY_TYPE, &rsa, sizeof(rsa)},
                                     {CKA_ID, (void*)kAlias, strlen(kAlias)}};
        CK_ATTRIBUTE publicKey[] = {{CKA_CLASS, &publicClass, sizeof(publicClass)},
                                    {CKA_TOKEN, &yes, 1},
                                    {CKA_KEY_TYPE, &rsa, sizeof(rsa)},
                                    {CKA_MODULUS, modulus, sizeof(modulus)},
                                    {CKA_PUBLIC_EXPONENT, exponent, sizeof(exponent)},
                                    {CKA_ID, (void*)kAlias, strlen(kAlias)}};
        CK_OBJECT_HANDLE handle;
        // Counts 5 and 6 are the sizes of the two templates above.
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_CreateObject(session.handle, privateKey, 5, &handle));
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_CreateObject(session.handle, publicKey, 6, &handle));
    }
    BrokenModule module;
    // Only CKA_MODULUS size queries report CK_UNAVAILABLE_INFORMATION, so the failure surfaces
    // while the public key is loaded.
    s_lengthLie = {CKA_MODULUS, CK_UNAVAILABLE_INFORMATION};
    module.list().C_GetAttributeValue = rvLyingGetAttributeValue;

    std::string pem;
    CK_RV rv = CKR_OK;
    EXPECT_NO_THROW(
        rv = helper->iCreateCSR(kSlot, "CN=Alice", (const unsigned char*)kAlias, strlen(kAlias), kPin, err, pem, 5));
    EXPECT_EQ(CKR_FUNCTION_FAILED, rv);
    EXPECT_EQ("Failed to load public key.", err);
    EXPECT_TRUE(log.bHasPrefix(40, kLengthLog));
}

// The search hands out more objects than the caller made room for.
CK_RV rvOverfullFindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                            CK_ULONG_PTR pulObjectCount)
{
    // Forwards to the real search, then claims 1000 more handles than the caller had room for.
    CK_RV rv = BrokenModule::original()->C_FindObjects(hSession, phObject, ulMaxObjectCount, pulObjectCount);
    *pulObjectCount = ulMaxObjectCount + 1000;
    return rv;
}

TEST_F(VtokenTest, SearchCountNeverExceedsTheRoomGiven)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    // The session is declared before the module, so it is destroyed after it. BrokenModule
    // restores the real list first, and the session then closes through that list.
    TestSession session(true);
    BrokenModule module;
    module.list().C_FindObjects = rvOverfullFindObjects;
    // There are two slots of room; the helper must report 2 even though the module claims 1002.
    CK_OBJECT_HANDLE ahFound[2] = {CK_INVALID_HANDLE, CK_INVALID_HANDLE};
    CK_ULONG ulCount = 2;
    EXPECT_EQ(CKR_OK, helper->iFindObjectsById(&session.handle, CKO_PRIVATE_KEY, ahFound, &ulCount,
                                               (const unsigned char*)kAlias, strlen(kAlias)));
    EXPECT_EQ(2u, ulCount);
}

// The module's r||s comes back with r, s or both zeroed.
enum ZeroHalf { ZeroR = 1, ZeroS = 2, ZeroBoth = 3 };
// Set by each test before rvZeroingSign is installed.
ZeroHalf s_zeroHalf;

CK_RV rvZeroingSign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                    CK_ULONG_PTR pulSignatureLen)
{
    CK_RV rv = BrokenModule::original()->C_Sign(hSession, pData, ulDataLen, pSignature, pulSignatureLen);
    // Size queries (no buffer) and failed calls pass through unchanged.
    if (rv != CKR_OK || pSignature == nullptr)
        return rv;
    // r and s take equal halves of the raw signature; for P-256, 64 bytes split into two 32-byte
    // halves.
    const CK_ULONG half = *pulSignatureLen / 2;
    // ZeroBoth has both bits set, so it takes both branches.
    if (s_zeroHalf & ZeroR)
        memset(pSignature, 0, half);
    if (s_zeroHalf & ZeroS)
        memset(pSignature + half, 0, half);
    return rv;
}

class ZeroHalves : public VtokenTest, public ::testing::WithParamInterface<ZeroHalf> {};

TEST_P(ZeroHalves, SignatureIsRefusedAsASigningFailure)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    BrokenModule module;
    s_zeroHalf = GetParam();
    module.list().C_Sign = rvZeroingSign;

    // "stale" checks that a refused signature also clears earlier output.
    std::string pem = "stale";
    EXPECT_EQ(CKR_FUNCTION_FAILED,
              helper->iCreateCSR(kSlot, "CN=Alice", (const unsigned char*)kAlias, strlen(kAlias), kPin, err, pem, 5));
    EXPECT_EQ("Failed to sign the CSR.", err);
    EXPECT_TRUE(log.bHas(40, "ECDSA signature refused: r or s is zero."));
    EXPECT_TRUE(pem.empty()) << pem;
}

INSTANTIATE_TEST_SUITE_P(Module, ZeroHalves, ::testing::Values(ZeroR, ZeroS, ZeroBoth),
                         [](const ::testing::TestParamInfo<ZeroHalf>& info) {
                             // Names each instance r, s or both.
                             return std::string(info.param == ZeroR ? "r" : info.param == ZeroS ? "s" : "both");
                         });

} // namespace
