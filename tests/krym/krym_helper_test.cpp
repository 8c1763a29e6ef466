// KrymHelper on the virtual token: sessions and login, search, attributes,
// key pair generation and certificate import.
#include "VtokenFixture.h"

using namespace krymtest;

namespace {

// The library is initialised by hand here, and FinalizeGuard finalises it when the block ends.
TEST_F(VtokenTest, LoginToAnAlreadyLoggedInUserSucceeds)
{
    ASSERT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
    {
        FinalizeGuard finalize;
        SessionGuard first, second;
        // The second login finds the user already logged in and still succeeds.
        EXPECT_EQ(CKR_OK, helper->iOpenSessionAndLogin(first, err, kSlot, kPin, CKU_USER, CKF_SERIAL_SESSION));
        EXPECT_EQ(CKR_OK, helper->iOpenSessionAndLogin(second, err, kSlot, kPin, CKU_USER, CKF_SERIAL_SESSION));
        // bClosed is false while the guard holds an open session.
        EXPECT_FALSE(second.bClosed);
        // Reusing a guard closes the session it held.
        EXPECT_EQ(CKR_OK, helper->iOpenSessionAndLogin(second, err, kSlot, kPin, CKU_USER, CKF_SERIAL_SESSION));
        // The two open sessions are the first guard's and the second guard's latest one; the
        // session the second guard held before was closed.
        EXPECT_EQ(2, lVtokenOpenSessions());
        // Success leaves err empty.
        EXPECT_TRUE(err.empty());
    }
}

// A login that fails, with the code, text and log line it must give.
struct LoginFailure {
    const char* name;
    CK_SLOT_ID slot;
    const char* pin;
    CK_RV rv;
    const char* err;
    const char* logLine;
    // Whether the guard still holds an open session after the failure.
    bool sessionOpen;
};

// A wrong PIN fails after the session is opened, so the guard keeps that session. Slot 3 holds no
// module, so no session is opened at all.
const LoginFailure loginFailures[] = {
    {"wrong_pin", kSlot, "111111", CKR_PIN_INCORRECT, "Krym Login failed.", "Login failed: 0xa0", true},
    {"no_module_in_slot", 3, kPin, CKR_SLOT_ID_INVALID, "Failed to open session.", "OpenSession failed: 0x3", false},
};

class LoginFailures : public VtokenTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(LoginFailures, CodeTextAndLog)
{
    const LoginFailure& c = GetParam();
    ASSERT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
    FinalizeGuard finalize;
    SessionGuard guard;
    EXPECT_EQ(c.rv, helper->iOpenSessionAndLogin(guard, err, c.slot, c.pin, CKU_USER, CKF_SERIAL_SESSION));
    EXPECT_EQ(c.err, err);
    EXPECT_TRUE(log.bHas(40, c.logLine));
    // The guard's state and the token's own session count must agree.
    EXPECT_EQ(c.sessionOpen, !guard.bClosed);
    EXPECT_EQ(c.sessionOpen ? 1 : 0, lVtokenOpenSessions());
}

INSTANTIATE_TEST_SUITE_P(Helper, LoginFailures, ::testing::ValuesIn(loginFailures),
                         [](const ::testing::TestParamInfo<LoginFailure>& info) { return info.param.name; });

TEST_F(VtokenTest, GeneratedKeyPairCarriesTheTemplateValues)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    TestSession session(true);
    // The public key is found by label and the private key by ID. The private key found by label
    // must be the same handle, so both label and ID are set on each half.
    std::vector<CK_OBJECT_HANDLE> publicKeys = session.find(CKO_PUBLIC_KEY, CKA_LABEL, kAlias);
    std::vector<CK_OBJECT_HANDLE> privateKeys = session.find(CKO_PRIVATE_KEY, CKA_ID, kAlias);
    ASSERT_EQ(1u, publicKeys.size());
    ASSERT_EQ(1u, privateKeys.size());
    EXPECT_EQ(privateKeys, session.find(CKO_PRIVATE_KEY, CKA_LABEL, kAlias));

    // Single-byte CK_BBOOL values as the token returns them.
    const Bytes yes{CK_TRUE}, no{CK_FALSE};
    const Bytes p256{0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
    const Bytes ecKeyType = ulongBytes(CKK_EC, 4);  // the maker's 4-byte form
    const std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> publicExpected = {
        {CKA_EC_PARAMS, p256}, {CKA_LABEL, bytesOf(kAlias)}, {CKA_ID, bytesOf(kAlias)}, {CKA_KEY_TYPE, ecKeyType},
        {CKA_VERIFY, yes},     {CKA_ENCRYPT, no},            {CKA_WRAP, no},            {CKA_TOKEN, yes},
        {CKA_PRIVATE, no}};
    const std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> privateExpected = {
        {CKA_LABEL, bytesOf(kAlias)}, {CKA_ID, bytesOf(kAlias)}, {CKA_KEY_TYPE, ecKeyType}, {CKA_SIGN, yes},
        {CKA_DECRYPT, no},            {CKA_UNWRAP, no},          {CKA_SENSITIVE, yes},      {CKA_TOKEN, yes},
        {CKA_PRIVATE, yes},           {CKA_EXTRACTABLE, no}};
    for (const auto& expected : publicExpected)
        EXPECT_EQ(expected.second, session.attribute(publicKeys[0], expected.first)) << std::hex << expected.first;
    for (const auto& expected : privateExpected)
        EXPECT_EQ(expected.second, session.attribute(privateKeys[0], expected.first)) << std::hex << expected.first;
    // The point's size for this curve, including its OCTET STRING header.
    EXPECT_EQ(67u, session.attribute(publicKeys[0], CKA_EC_POINT).size());
}

TEST_F(VtokenTest, PrivateKeyIsHiddenWithoutLoginAndSurvivesReplugging)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    // Unplug the module, then plug it into another slot: its contents stay.
    vWriteFile(dir + "/slots", "");
    {
        // With the slots file empty, the token shows no slot with a module present.
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
        // Starts nonzero, so the zero below must come from the call.
        CK_ULONG count = 99;
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_GetSlotList(CK_TRUE, nullptr, &count));
        EXPECT_EQ(0u, count);
        g_pFunctionList->C_Finalize(nullptr);
    }
    // Each line of the slots file gives a slot number, then the module's serial.
    vWriteFile(dir + "/slots", "9 VT-0001\n");
    TestSession session(false, false, 9);
    // Without login the public key is visible and the private key is hidden.
    EXPECT_EQ(1u, session.find(CKO_PUBLIC_KEY, CKA_ID, kAlias).size());
    EXPECT_EQ(0u, session.find(CKO_PRIVATE_KEY, CKA_ID, kAlias).size());
}

// A curve family and size, the code generation must give, and the EC parameters the public key
// must then carry.
struct CurveCase {
    KeyKind kind;
    CK_ULONG bits;
    CK_RV rv;
    Bytes ecParams;
};

class Curves : public VtokenTest, public ::testing::WithParamInterface<CurveCase> {};

TEST_P(Curves, KindAndSizeChooseTheNamedCurve)
{
    const CurveCase& c = GetParam();
    // The trailing arguments are the same in every case, so only kind and size vary.
    EXPECT_EQ(c.rv, helper->iGenerateKeyPair(err, kSlot, kPin, kAlias, kAlias, c.kind, c.bits, true, true, false));
    // Neither success nor failure writes err text here.
    EXPECT_TRUE(err.empty());
    TestSession session(true);
    std::vector<CK_OBJECT_HANDLE> keys = session.find(CKO_PUBLIC_KEY, CKA_ID, kAlias);
    // A key exists only when generation succeeded.
    ASSERT_EQ(c.rv == CKR_OK ? 1u : 0u, keys.size());
    if (c.rv == CKR_OK) {
        EXPECT_EQ(c.ecParams, session.attribute(keys[0], CKA_EC_PARAMS));
    }
}

const CurveCase curveCases[] = {
    {KeyKind_NistPrime, 192, CKR_OK, {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x01}},
    {KeyKind_NistPrime, 224, CKR_OK, {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x21}},
    {KeyKind_NistPrime, 384, CKR_OK, {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x22}},
    {KeyKind_NistPrime, 521, CKR_OK, {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x23}},
    {KeyKind_Koblitz, 192, CKR_OK, {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x1f}},
    {KeyKind_Koblitz, 224, CKR_OK, {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x20}},
    {KeyKind_Koblitz, 256, CKR_OK, {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x0a}},
    {KeyKind_Brainpool, 256, CKR_OK, {0x06, 0x09, 0x2b, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07}},
    {KeyKind_Brainpool, 384, CKR_OK, {0x06, 0x09, 0x2b, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0b}},
    {KeyKind_Brainpool, 512, CKR_OK, {0x06, 0x09, 0x2b, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0d}},
    // Unsupported combinations end before the module is asked.
    {KeyKind_NistPrime, 255, CKR_GENERAL_ERROR, {}},
    {KeyKind_Koblitz, 384, CKR_GENERAL_ERROR, {}},
    {static_cast<KeyKind>(5), 256, CKR_GENERAL_ERROR, {}},
    // The module's own answer passes through unchanged.
    {KeyKind_Curve25519, 255, CKR_CURVE_NOT_SUPPORTED, {}},
};

// Without a name generator, the cases are numbered in the test output.
INSTANTIATE_TEST_SUITE_P(Helper, Curves, ::testing::ValuesIn(curveCases));

TEST_F(VtokenTest, UnsupportedSizeNeverReachesTheModule)
{
    // 255 is not accepted as a NIST prime size.
    EXPECT_EQ(CKR_GENERAL_ERROR, helper->iGenerateKeyPair(err, kSlot, kPin, kAlias, kAlias, KeyKind_NistPrime, 255,
                                                          true, true, false));
    // The size check happens before any call to the module.
    EXPECT_EQ(0u, ulVtokenCalls("C_GenerateKeyPair"));
}

TEST_F(VtokenTest, SearchReportsCountAndAlwaysEndsTheSearch)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    // A second key pair under another label and ID, so each search must pick one of two.
    ASSERT_EQ(CKR_OK, rvGenerate("other-key"));
    TestSession session(true);
    CK_OBJECT_HANDLE found[16];
    // count goes in as the capacity of found and comes back as the number of handles found.
    CK_ULONG count = 16;
    EXPECT_EQ(CKR_OK, helper->iFindObjectsByLabel(&session.handle, CKO_PRIVATE_KEY, found, &count, kAlias));
    EXPECT_EQ(1u, count);
    // Reset to the capacity before each search.
    count = 16;
    EXPECT_EQ(CKR_OK, helper->iFindObjectsById(&session.handle, CKO_PUBLIC_KEY, found, &count,
                                               (const unsigned char*)"other-key", 9));
    EXPECT_EQ(1u, count);

    // Only the first C_FindObjects fails.
    setenv("VTOKEN_FAIL", "C_FindObjects@1=0x30", 1);
    count = 16;
    EXPECT_EQ(CKR_DEVICE_ERROR, helper->iFindObjectsByLabel(&session.handle, CKO_PRIVATE_KEY, found, &count, kAlias));
    // The search is ended even when fetching fails.
    EXPECT_EQ(1u, ulVtokenCalls("C_FindObjectsFinal"));
    // The failed search was ended: the next one in the same session works.
    count = 16;
    EXPECT_EQ(CKR_OK, helper->iFindObjectsByLabel(&session.handle, CKO_PRIVATE_KEY, found, &count, kAlias));
    EXPECT_EQ(1u, count);
}

TEST_F(VtokenTest, AttributeReading)
{
    // Stored with an empty label and the ID c1.
    ASSERT_EQ(CKR_OK, helper->iImportCertificate(err, kSlot, "", (const unsigned char*)"c1", 2,
                                                 sMakeCertificatePem(dir, "Empty Label"), false));
    TestSession session(false);
    std::vector<CK_OBJECT_HANDLE> certificates = session.find(CKO_CERTIFICATE, CKA_ID, "c1");
    ASSERT_EQ(1u, certificates.size());

    std::vector<unsigned char> value{1, 2, 3};
    // A zero-length label leaves value as it was instead of clearing it.
    EXPECT_EQ(CKR_OK, helper->iGetAttributeValue(err, session.handle, certificates[0], CKA_LABEL, value));
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), value);

    EXPECT_EQ(CKR_OK, helper->iGetAttributeValue(err, session.handle, certificates[0], CKA_ID, value));
    // The output takes the attribute's own length.
    EXPECT_EQ(bytesOf("c1"), value);

    // A certificate has no modulus. The code 0x12 from the size query is passed through and
    // logged.
    EXPECT_EQ(CKR_ATTRIBUTE_TYPE_INVALID,
              helper->iGetAttributeValue(err, session.handle, certificates[0], CKA_MODULUS, value));
    EXPECT_TRUE(log.bHas(40, "C_GetAttributeValue failed while determining size, 0x12"));
    // The second C_GetAttributeValue, the value read after the size query, fails.
    setenv("VTOKEN_FAIL", "C_GetAttributeValue@2=0x30", 1);
    EXPECT_EQ(CKR_DEVICE_ERROR, helper->iGetAttributeValue(err, session.handle, certificates[0], CKA_VALUE, value));
    EXPECT_TRUE(log.bHas(40, "C_GetAttributeValue failed while retrieving values, 0x30"));
    // These failures go to the log only; err stays empty.
    EXPECT_TRUE(err.empty());
}

TEST_F(VtokenTest, TextThatIsNoCertificateIsRefusedBeforeTheLibraryIsUsed)
{
    EXPECT_EQ(CKR_FUNCTION_FAILED, helper->iImportCertificate(err, kSlot, kAlias, (const unsigned char*)kAlias,
                                                              strlen(kAlias), "-----BEGIN CERTIFICATE-----\nAAAA\n"
                                                              "-----END CERTIFICATE-----\n", false));
    EXPECT_EQ("Failed to read PEM file.", err);
    // Exactly one record is logged, at level 40.
    ASSERT_EQ(1u, log.records.size());
    EXPECT_EQ(40, log.records[0].first);
    EXPECT_EQ(0u, log.records[0].second.find("X509 - ")) << log.records[0].second;  // the parser's text
    EXPECT_EQ(0u, ulVtokenCalls("C_Initialize"));
}

// DER text is taken at its own length: without its last byte it is no
// certificate, even though the text's terminating NUL could stand in for it.
TEST_F(VtokenTest, DerCertificateIsImportedExactlyAndRefusedWhenCut)
{
    // Only the cert.pem left in dir is used here; the returned PEM is not needed.
    sMakeCertificatePem(dir, "Bob Example");
    ASSERT_EQ(0, iRun("openssl x509 -in '" + dir + "/cert.pem' -outform DER -out '" + dir + "/cert.der'"));
    const std::string der = sReadFile(dir + "/cert.der");
    // Large enough that cutting one byte leaves a truncated certificate rather than nothing.
    ASSERT_GT(der.size(), 100u);

    EXPECT_EQ(CKR_FUNCTION_FAILED, helper->iImportCertificate(err, kSlot, "cut", (const unsigned char*)"cut", 3,
                                                              der.substr(0, der.size() - 1), false));
    EXPECT_EQ("Failed to read PEM file.", err);
    EXPECT_EQ(0u, ulVtokenCalls("C_Initialize"));

    // The whole DER is imported and stored byte for byte.
    ASSERT_EQ(CKR_OK, helper->iImportCertificate(err, kSlot, "whole", (const unsigned char*)"whole", 5, der, false));
    TestSession session(false);
    std::vector<CK_OBJECT_HANDLE> certificates = session.find(CKO_CERTIFICATE, CKA_LABEL, "whole");
    ASSERT_EQ(1u, certificates.size());
    EXPECT_EQ(bytesOf(der), session.attribute(certificates[0], CKA_VALUE));
    // The refused import left nothing behind.
    EXPECT_TRUE(session.find(CKO_CERTIFICATE, CKA_LABEL, "cut").empty());
}

TEST_F(VtokenTest, ImportedCertificateIsAPublicTokenObject)
{
    const std::string pem = sMakeCertificatePem(dir, "Alice Example");
    std::string der;
    ASSERT_EQ(0, iRun("openssl x509 -in '" + dir + "/cert.pem' -outform DER -out '" + dir + "/cert.der'"));
    der = sReadFile(dir + "/cert.der");

    ASSERT_EQ(CKR_OK, helper->iImportCertificate(err, kSlot, kAlias, (const unsigned char*)kAlias, strlen(kAlias),
                                                 pem, false));
    const std::string path = dir + "/cert.pem";
    // With the final argument true, the text is a file path and the certificate is read from that
    // file; the import is logged at level 30.
    ASSERT_EQ(CKR_OK, helper->iImportCertificate(err, kSlot, "from-file", (const unsigned char*)"id-2", 4, path, true));
    EXPECT_TRUE(log.bHas(30, "Importing certificate from " + path + " to id id-2"));

    TestSession session(false);  // no login
    std::vector<CK_OBJECT_HANDLE> certificates = session.find(CKO_CERTIFICATE, CKA_LABEL, kAlias);
    ASSERT_EQ(1u, certificates.size());
    // Certificates are stored as public token objects, readable without login.
    EXPECT_EQ(Bytes{CK_FALSE}, session.attribute(certificates[0], CKA_PRIVATE));
    EXPECT_EQ(Bytes{CK_TRUE}, session.attribute(certificates[0], CKA_TOKEN));
    EXPECT_EQ(ulongBytes(CKC_X_509), session.attribute(certificates[0], CKA_CERTIFICATE_TYPE));
    EXPECT_EQ(bytesOf(kAlias), session.attribute(certificates[0], CKA_ID));
    EXPECT_EQ(bytesOf(der), session.attribute(certificates[0], CKA_VALUE));
    // The subject is filled in from the certificate.
    EXPECT_FALSE(session.attribute(certificates[0], CKA_SUBJECT).empty());
    EXPECT_EQ(1u, session.find(CKO_CERTIFICATE, CKA_ID, "id-2").size());
}

} // namespace

namespace {

TEST_F(VtokenTest, EachPluggedInModuleHasItsSlotAndSerial)
{
    // Two modules, in slots 7 and 8, each with its own serial.
    vWriteFile(dir + "/slots", "7 VT-0001\n8 VT-0002\n");
    ASSERT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
    FinalizeGuard finalize;
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    ASSERT_EQ(CKR_OK, g_pFunctionList->C_GetSlotList(CK_TRUE, slots, &count));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(7u, slots[0]);
    EXPECT_EQ(8u, slots[1]);
    CK_TOKEN_INFO first, second;
    ASSERT_EQ(CKR_OK, g_pFunctionList->C_GetTokenInfo(7, &first));
    ASSERT_EQ(CKR_OK, g_pFunctionList->C_GetTokenInfo(8, &second));
    // PKCS#11 serial numbers are 16 bytes, padded with spaces.
    EXPECT_EQ(std::string("VT-0001         "), std::string((const char*)first.serialNumber, 16));
    EXPECT_EQ(std::string("VT-0002         "), std::string((const char*)second.serialNumber, 16));
    // Only the module in slot 7 has been set up.
    EXPECT_TRUE(first.flags & CKF_TOKEN_INITIALIZED);
    EXPECT_FALSE(second.flags & CKF_TOKEN_INITIALIZED);
    // A wrong SO PIN does not re-initialise a module that was set up before.
    unsigned char label[32];
    // Token labels are 32 bytes, padded with spaces.
    memset(label, ' ', sizeof(label));
    EXPECT_EQ(CKR_PIN_INCORRECT, g_pFunctionList->C_InitToken(7, (CK_UTF8CHAR_PTR) "wrong", 5, label));
}

} // namespace
