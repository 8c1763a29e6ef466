// The module layer against SoftHSM2, an independent PKCS#11 module, with a
// private configuration and token directory per run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "KrymHelper.h"
#include "KrymTestSupport.h"
#include "RequestCheck.h"

using namespace krymtest;

namespace {

const char kSoftHsmModule[] = SOFTHSM2_MODULE; // found by the build
const char kPin[] = "135791";
const char kLabel[] = "Veltaris LTD";
typedef std::vector<unsigned char> Bytes;

class SoftHsmTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = sMakeTempDir("softhsm");
        std::filesystem::create_directories(root + "/tokens");
        vWriteFile(root + "/softhsm2.conf", "directories.tokendir = " + root + "/tokens\n"
                                            "objectstore.backend = file\nlog.level = ERROR\n");
        // Set before softhsm2-util runs and before the module is loaded, so that both read this
        // private configuration and token directory rather than a system-wide one.
        setenv("SOFTHSM2_CONF", (root + "/softhsm2.conf").c_str(), 1);
        std::string output;
        ASSERT_EQ(0, iRun(std::string("softhsm2-util --init-token --free --label '") + kLabel
                              + "' --so-pin 97531864 --pin " + kPin, &output))
            << output;

        // Loader messages go to the suite-wide loaderLog, which LoaderAcceptsItAsAPlainLibrary
        // checks later; the target is cleared right after so that later messages are not recorded
        // there.
        vSetKrymLogTarget(&loaderLog);
        loadResult = iLoadLib(&g_hKrymLib, &g_pFunctionList, kSoftHsmModule);
        vSetKrymLogTarget(nullptr);
        // A failed assertion returns from SetUpTestSuite before the slot lookup; the loader tests
        // expect a failed load to publish no function list, which SetUp then catches in every
        // test.
        ASSERT_EQ(0, loadResult);
        slot = slotWithLabel(kLabel);
    }

    static void TearDownTestSuite() { std::filesystem::remove_all(root); }

    void SetUp() override
    {
        // Each test rests on the single load done in SetUpTestSuite, so it stops here if that load
        // published nothing.
        ASSERT_NE(nullptr, g_pFunctionList);
        // A new helper per test, writing to that test's own log.
        helper.reset(new KrymHelper(log));
    }

    // Every operation leaves the library finalised.
    void TearDown() override
    {
        CK_ULONG count = 0;
        // C_GetSlotList reports CKR_CRYPTOKI_NOT_INITIALIZED only when no C_Initialize is still in
        // effect, so this fails any test that leaves the library initialised.
        EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, g_pFunctionList->C_GetSlotList(CK_TRUE, nullptr, &count));
    }

    // SoftHSM2 renumbers the slot of a token it initialises: find it by label.
    static CK_SLOT_ID slotWithLabel(const std::string& label)
    {
        // The lookup initialises and finalises the library itself, leaving it uninitialised as
        // TearDown expects.
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
        CK_SLOT_ID slots[16];
        // In and out: at most 16 slots with a token present are read, and count becomes the number
        // actually returned.
        CK_ULONG count = 16;
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_GetSlotList(CK_TRUE, slots, &count));
        CK_SLOT_ID found = 0;
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info;
            // The PKCS#11 label is a fixed 32-byte field padded with spaces, so only the first
            // label.size() bytes are compared; if several tokens match, the last one wins, and 0
            // is returned if none does.
            if (g_pFunctionList->C_GetTokenInfo(slots[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED)
                && memcmp(info.label, label.data(), label.size()) == 0)
                found = slots[i];
        }
        g_pFunctionList->C_Finalize(nullptr);
        return found;
    }

    // The key is found through its CKA_ID, which is the alias bytes, the same ID that the key-pair
    // generation gives both halves.
    CK_RV rvCreateRequest(const std::string& id, std::string& pem)
    {
        return helper->iCreateCSR(slot, "CN=Bob Example,O=Veltaris LTD", (const unsigned char*)id.data(), id.size(),
                                  kPin, err, pem, 5);
    }

    static std::string root;
    static RecordingLog loaderLog;
    static int loadResult;
    static CK_SLOT_ID slot;
    RecordingLog log;
    std::string err;
    std::unique_ptr<KrymHelper> helper;
};

std::string SoftHsmTest::root;
RecordingLog SoftHsmTest::loaderLog;
int SoftHsmTest::loadResult = -1;
CK_SLOT_ID SoftHsmTest::slot = 0;

TEST_F(SoftHsmTest, LoaderAcceptsItAsAPlainLibrary)
{
    EXPECT_EQ(0, KrymExtensionTable.u8Count);
    EXPECT_TRUE(loaderLog.bHasPrefix(30, "Library manufacturer: SoftHSM"));
    EXPECT_TRUE(loaderLog.bHas(30, std::string("Loading module at ") + kSoftHsmModule));
}

TEST_F(SoftHsmTest, EnrollmentKeyPairRequestAndCertificate)
{
    const std::string alias = "softhsm-ec-key";
    // The helper's own calls leave the library finalised, so the explicit C_Initialize below is
    // needed before any session is opened.
    ASSERT_EQ(CKR_OK, helper->iGenerateKeyPair(err, slot, kPin, alias, alias, KeyKind_NistPrime, 256, true, true, false))
        << err;

    ASSERT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
    {
        // Declared before the session guards, so it is destroyed after them: sessions close first,
        // then the library is finalised.
        FinalizeGuard finalize;
        SessionGuard guard;
        ASSERT_EQ(CKR_OK, helper->iOpenSessionAndLogin(guard, err, slot, kPin, CKU_USER, CKF_SERIAL_SESSION));
        // A second login on the same token succeeds.
        SessionGuard second;
        EXPECT_EQ(CKR_OK, helper->iOpenSessionAndLogin(second, err, slot, kPin, CKU_USER, CKF_SERIAL_SESSION));

        CK_OBJECT_HANDLE keys[16];
        CK_ULONG count = 16;
        ASSERT_EQ(CKR_OK, helper->iFindObjectsByLabel(&guard.hSession, CKO_PRIVATE_KEY, keys, &count, alias));
        EXPECT_EQ(1u, count);
        std::vector<unsigned char> value;
        EXPECT_EQ(CKR_OK, helper->iGetAttributeValue(err, guard.hSession, keys[0], CKA_SIGN, value));
        EXPECT_EQ(Bytes{CK_TRUE}, value);
        EXPECT_EQ(CKR_OK, helper->iGetAttributeValue(err, guard.hSession, keys[0], CKA_EXTRACTABLE, value));
        EXPECT_EQ(Bytes{CK_FALSE}, value);

        // Reset, because the previous search overwrote count with the number of keys it found.
        count = 16;
        ASSERT_EQ(CKR_OK, helper->iFindObjectsById(&guard.hSession, CKO_PUBLIC_KEY, keys, &count,
                                                   (const unsigned char*)alias.data(), alias.size()));
        EXPECT_EQ(1u, count);
        EXPECT_EQ(CKR_OK, helper->iGetAttributeValue(err, guard.hSession, keys[0], CKA_EC_PARAMS, value));
        // The curve parameters are compared byte for byte as stored on the public key.
        EXPECT_EQ((Bytes{0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07}), value);
        // The public key is readable without a login.
        EXPECT_EQ(CKR_OK, helper->iGetAttributeValue(err, guard.hSession, keys[0], CKA_PRIVATE, value));
        EXPECT_EQ(Bytes{CK_FALSE}, value);
        EXPECT_EQ(CKR_OK, helper->iGetAttributeValue(err, guard.hSession, keys[0], CKA_KEY_TYPE, value));
        EXPECT_EQ(sizeof(CK_KEY_TYPE), value.size());  // the native size here
    }

    std::string pem;
    // Called after the block's guards have finalised the library; TearDown checks that the request
    // path leaves it finalised too.
    ASSERT_EQ(CKR_OK, rvCreateRequest(alias, pem)) << err;
    ParsedRequest parsed = parseRequest(pem);
    ASSERT_EQ(0, parsed.parse);
    EXPECT_EQ(0, parsed.verify);
    // The parsed subject is printed with ", " between its parts, unlike the input string.
    EXPECT_EQ("CN=Bob Example, O=Veltaris LTD", parsed.subject);
    std::string text;
    EXPECT_EQ(0, iOpensslVerify(root, pem, &text)) << text;

    const std::string certificate = sMakeCertificatePem(root, "Bob Example");
    ASSERT_EQ(CKR_OK, helper->iImportCertificate(err, slot, alias, (const unsigned char*)alias.data(), alias.size(),
                                                 certificate, false))
        << err;
    ASSERT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
    {
        FinalizeGuard finalize;
        SessionGuard guard;
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &guard.hSession));
        guard.bClosed = false;
        CK_OBJECT_HANDLE certificates[16];
        CK_ULONG count = 16;
        ASSERT_EQ(CKR_OK, helper->iFindObjectsByLabel(&guard.hSession, CKO_CERTIFICATE, certificates, &count, alias));
        ASSERT_EQ(1u, count);
        std::vector<unsigned char> value;
        // CKA_TOKEN true means the certificate was stored on the token, not created as a session
        // object.
        EXPECT_EQ(CKR_OK, helper->iGetAttributeValue(err, guard.hSession, certificates[0], CKA_TOKEN, value));
        EXPECT_EQ(Bytes{CK_TRUE}, value);
    }
}

TEST_F(SoftHsmTest, RsaKeySignsTheDigestInfo)
{
    const std::string alias = "softhsm-rsa-key";
    ASSERT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
    {
        FinalizeGuard finalize;
        SessionGuard guard;
        // A read-write session is required here because C_GenerateKeyPair creates token objects
        // (CKA_TOKEN true).
        ASSERT_EQ(CKR_OK, helper->iOpenSessionAndLogin(guard, err, slot, kPin, CKU_USER,
                                                       CKF_SERIAL_SESSION | CKF_RW_SESSION));
        // The RSA pair is made directly through the module rather than through the helper, but
        // with the same CKA_ID convention, so rvCreateRequest finds it by alias.
        CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        // CKA_MODULUS_BITS takes a CK_ULONG, so the attribute length is sizeof(CK_ULONG), not
        // sizeof(int).
        CK_ULONG bits = 2048;
        CK_BYTE exponent[] = {0x01, 0x00, 0x01};
        CK_BBOOL yes = CK_TRUE;
        CK_ATTRIBUTE publicTemplate[] = {{CKA_TOKEN, &yes, 1},
                                         {CKA_VERIFY, &yes, 1},
                                         {CKA_MODULUS_BITS, &bits, sizeof(bits)},
                                         {CKA_PUBLIC_EXPONENT, exponent, sizeof(exponent)},
                                         {CKA_ID, (void*)alias.data(), alias.size()}};
        CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1},
                                          {CKA_PRIVATE, &yes, 1},
                                          {CKA_SENSITIVE, &yes, 1},
                                          {CKA_SIGN, &yes, 1},
                                          {CKA_ID, (void*)alias.data(), alias.size()}};
        CK_OBJECT_HANDLE publicKey, privateKey;
        // The counts 5 and 5 are the entry counts of publicTemplate and privateTemplate.
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_GenerateKeyPair(guard.hSession, &mechanism, publicTemplate, 5,
                                                             privateTemplate, 5, &publicKey, &privateKey));
    }
    std::string pem;
    ASSERT_EQ(CKR_OK, rvCreateRequest(alias, pem)) << err;
    ParsedRequest parsed = parseRequest(pem);
    ASSERT_EQ(0, parsed.parse);
    EXPECT_EQ(0, parsed.verify);
    // A PKCS#1 signature is as long as the modulus: 2048 bits / 8 = 256 bytes.
    EXPECT_EQ(256u, parsed.signature.size());
    std::string text;
    EXPECT_EQ(0, iOpensslVerify(root, pem, &text)) << text;
    EXPECT_NE(std::string::npos, text.find("sha256WithRSAEncryption"));
    // The key-usage text is looked for in OpenSSL's printed form of the request.
    EXPECT_NE(std::string::npos, text.find("Digital Signature, Non Repudiation"));
}

} // namespace
