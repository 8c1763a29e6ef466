// Whether a certificate belongs to a key pair on the module: the public keys
// of both, checked against the openssl command's view of the same keys.
#include "KrymCertificateKey.h"
#include "VtokenFixture.h"

using namespace krymtest;

namespace {

class CertificateKeyTest : public VtokenTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the CA is made. The CA key is an unencrypted EC P-256 key
        // (-nodes), so the later signing command needs no password.
        VtokenTest::SetUp();
        work = sMakeTempDir("certificate-key");
        std::string output;
        ASSERT_EQ(0, iRun("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 "
                          "-subj /CN=Test-CA -keyout '" + work + "/ca.key' -out '" + work + "/ca.pem'",
                          &output))
            << output;
    }
    void TearDown() override
    {
        // The scratch directory is removed before the base tear-down runs, so it goes even when
        // the base tear-down stops early on a failed assertion.
        std::filesystem::remove_all(work);
        VtokenTest::TearDown();
    }

    // Reads the module's public key with the given ID as DER through iReadPublicKeyDer on the
    // fixture's slot. err receives the text a caller would see; the ID and PIN default to the
    // fixture's alias and PIN.
    CK_RV rvRead(Bytes& der, const std::string& id = kAlias, const std::string& pin = kPin)
    {
        return iReadPublicKeyDer(*helper, err, kSlot, pin, (const unsigned char*)id.data(), id.size(), der);
    }

    // A certificate from the test CA for the module key's request.
    std::string issueForModuleKey()
    {
        std::string pem;
        // Usage 5 asks for digital signature and non-repudiation, as the request tests show.
        // EXPECT rather than ASSERT lets the function still return whatever certificate file
        // exists.
        EXPECT_EQ(CKR_OK, helper->iCreateCSR(kSlot, "CN=Key Owner", (const unsigned char*)kAlias,
                                             strlen(kAlias), kPin, err, pem, 5));
        vWriteFile(work + "/request.pem", pem);
        std::string output;
        // -CAcreateserial makes a serial file next to the CA in the scratch directory, so no
        // serial has to be prepared.
        EXPECT_EQ(0, iRun("openssl x509 -req -in '" + work + "/request.pem' -CA '" + work + "/ca.pem' -CAkey '" +
                              work + "/ca.key' -CAcreateserial -days 30 -out '" + work + "/cert.pem'",
                          &output))
            << output;
        return sReadFile(work + "/cert.pem");
    }

    // The certificate's public key as DER, by the openssl command.
    Bytes opensslKeyOf(const std::string& certificate)
    {
        vWriteFile(work + "/other.pem", certificate);
        std::string output;
        // -pubkey prints the certificate's key as PEM and pkey turns it into DER. That is the same
        // form the module read and iCertificatePublicKeyDer give, so all three compare byte for
        // byte.
        EXPECT_EQ(0, iRun("openssl x509 -in '" + work + "/other.pem' -noout -pubkey | openssl pkey -pubin -outform DER -out '" +
                              work + "/key.der'",
                          &output))
            << output;
        return bytesOf(sReadFile(work + "/key.der"));
    }

    // Scratch directory for one test: made in SetUp, removed in TearDown. The helpers write fixed
    // file names into it, so each call overwrites the previous call's files.
    std::string work;
};

TEST_F(CertificateKeyTest, ACertificateForTheModulesKeyCarriesTheSameKey)
{
    // Runs the whole check twice: once with the token giving CKA_KEY_TYPE in the four-byte form
    // and once in its native size.
    for (const char* length : {"4", "native"}) {
        SCOPED_TRACE(std::string("CKA_KEY_TYPE length ") + length);
        setenv("VTOKEN_KEY_TYPE_LENGTH", length, 1);
        ASSERT_EQ(CKR_OK, rvGenerate());
        const std::string certificate = issueForModuleKey();

        Bytes moduleKey;
        ASSERT_EQ(CKR_OK, rvRead(moduleKey)) << err;
        Bytes certificateKey;
        // iCertificatePublicKeyDer returns 0 on success. Its result must match both the module's
        // key and the openssl command's reading of the certificate.
        ASSERT_EQ(0, iCertificatePublicKeyDer(certificate, certificateKey));
        EXPECT_EQ(moduleKey, certificateKey);
        EXPECT_EQ(moduleKey, opensslKeyOf(certificate));

        // Start again with a fresh module key for the next length.
        TestSession session(true, true);
        // Both halves of the pair that carry kAlias as ID are destroyed, so the next iteration's
        // rvGenerate leaves a single key pair with that ID.
        for (CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY})
            for (CK_OBJECT_HANDLE key : session.find(objectClass, CKA_ID, kAlias))
                EXPECT_EQ(CKR_OK, g_pFunctionList->C_DestroyObject(session.handle, key));
    }
}

TEST_F(CertificateKeyTest, ACertificateForAnotherKeyDiffers)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    // sMakeCertificatePem signs a key of its own, so this certificate shares nothing with the
    // module key.
    const std::string foreign = sMakeCertificatePem(work, "Someone Else");
    Bytes moduleKey;
    ASSERT_EQ(CKR_OK, rvRead(moduleKey)) << err;
    Bytes certificateKey;
    ASSERT_EQ(0, iCertificatePublicKeyDer(foreign, certificateKey));
    // Agreement with openssl shows the certificate was parsed correctly, so the inequality below
    // comes from the key itself.
    EXPECT_EQ(certificateKey, opensslKeyOf(foreign));
    EXPECT_NE(moduleKey, certificateKey);
}

TEST_F(CertificateKeyTest, TextThatIsNoCertificateGivesMbedTlsCode)
{
    Bytes der = {1, 2, 3};
    // Empty text, PEM armour around a body that is no certificate, and plain text must each give a
    // negative code.
    for (const std::string text : {"", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "garbage"}) {
        EXPECT_LT(iCertificatePublicKeyDer(text, der), 0) << text;
    }
    // Nothing is left initialised afterwards, so parsing a certificate never involves the token.
    EXPECT_EQ(0, lVtokenInitialized());
}

TEST_F(CertificateKeyTest, FailuresSayWhatFailedAndLeaveNoSession)
{
    Bytes der;
    // No key pair has been generated yet, so the search finds nothing.
    EXPECT_EQ(CKR_FUNCTION_FAILED, rvRead(der));
    EXPECT_EQ("No public key found with the supplied ID.", err);

    ASSERT_EQ(CKR_OK, rvGenerate());
    EXPECT_EQ(CKR_PIN_INCORRECT, rvRead(der, kAlias, "999999"));
    EXPECT_EQ("Krym Login failed.", err);
    // A failed read leaves the output empty.
    EXPECT_TRUE(der.empty());

    // The "+" form keeps failing every C_GetAttributeValue from the first one on, so no later
    // attempt in the call can succeed.
    setenv("VTOKEN_FAIL", "C_GetAttributeValue@1+=0x30", 1);
    EXPECT_EQ(CKR_FUNCTION_FAILED, rvRead(der));
    EXPECT_EQ("Failed to load public key.", err);
    EXPECT_TRUE(der.empty());

    // The injected code 0x5, CKR_GENERAL_ERROR, reaches the caller unchanged.
    setenv("VTOKEN_FAIL", "C_Initialize@1=0x5", 1);
    EXPECT_EQ(CKR_GENERAL_ERROR, rvRead(der));
    EXPECT_EQ("Failed to initialize.", err);
    unsetenv("VTOKEN_FAIL");
}

TEST_F(CertificateKeyTest, WithoutALibraryNothingIsCalled)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    vVtokenResetCounters();
    // The function list is restored before any expectation is checked, so the tear-down finds the
    // library again.
    CK_FUNCTION_LIST_PTR loaded = g_pFunctionList;
    g_pFunctionList = nullptr;
    Bytes der;
    const CK_RV rv = rvRead(der);
    g_pFunctionList = loaded;
    EXPECT_EQ(CKR_GENERAL_ERROR, rv);
    EXPECT_EQ("No security module library is loaded.", err);
    // With no library loaded the call stops before C_Initialize.
    EXPECT_EQ(0u, ulVtokenCalls("C_Initialize"));
}

} // namespace
