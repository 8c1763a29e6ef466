// iVerifyKeyWithCertificate on the virtual token: only a certificate for the
// module's own key verifies the key's signature; every other state of the
// module is a failure with its reason.
#include "KrymVerify.h"
#include "VtokenFixture.h"

using namespace krymtest;

namespace {

// Builds on VtokenTest, whose helper, slot, alias, PIN, error text and state directory every
// method below uses, and adds the certificate facts that each verification fills in.
class VerifyTest : public VtokenTest {
protected:
    // A certificate for the module's key: its request, made on the module,
    // signed by a CA of the test's own with the openssl command. PEM.
    std::string IssueForModuleKey()
    {
        std::string csr;
        EXPECT_EQ(CKR_OK, helper->iCreateCSR(kSlot, "CN=Verify Example", (const unsigned char*)kAlias, strlen(kAlias),
                                             kPin, err, csr, KeyUsage_DigitalSignature));
        vWriteFile(dir + "/req.pem", csr);
        // The prefix opens a single quote and each use closes it after the file name, so every
        // path reaches the shell as one argument even if the directory holds spaces.
        const std::string d = "'" + dir + "/";
        // A throwaway self-signed P-256 CA signs the module's request. The fixed serial 0x1f2e3d
        // is what the first test expects back as "1F:2E:3D" in the facts.
        EXPECT_EQ(0, iRun("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=CA -days 2 "
                          "-keyout "
                          + d + "ca.key' -out " + d + "ca.pem' && openssl x509 -req -in " + d + "req.pem' -CA " + d
                          + "ca.pem' -CAkey " + d + "ca.key' -set_serial 0x1f2e3d -days 30 -out " + d + "cert.pem'"));
        return sReadFile(dir + "/cert.pem");
    }
    CK_RV Import(const std::string& pem)
    {
        return helper->iImportCertificate(err, kSlot, kAlias, (const unsigned char*)kAlias, strlen(kAlias), pem, false);
    }
    CK_RV Verify(const std::string& pin = kPin)
    {
        // Cleared before each call so that err holds only this verification's reason, which the
        // failure cases compare word for word.
        err.clear();
        return iVerifyKeyWithCertificate(*helper, err, kSlot, pin, kAlias, (const unsigned char*)kAlias, strlen(kAlias),
                                         &facts);
    }
    KrymCertificateFacts facts;
};

TEST_F(VerifyTest, ACertificateForTheModuleKeyVerifiesAndIsDescribed)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    ASSERT_EQ(CKR_OK, Import(IssueForModuleKey()));
    // Reset after key generation and import, so the count below covers the verification alone:
    // exactly one signature on the module.
    vVtokenResetCounters();
    EXPECT_EQ(CKR_OK, Verify()) << err;
    EXPECT_EQ(1u, ulVtokenCalls("C_Sign"));
    EXPECT_EQ(facts.serial, "1F:2E:3D");
    std::string end;
    ASSERT_EQ(0, iRun("openssl x509 -in '" + dir + "/cert.pem' -noout -enddate -dateopt iso_8601", &end));
    std::string expected = facts.notAfter;
    // The facts write the end date with a 'T' between date and time, and openssl's iso_8601 output
    // uses a space there, so the 'T' is swapped before the two are compared.
    std::replace(expected.begin(), expected.end(), 'T', ' ');
    EXPECT_EQ(end, "notAfter=" + expected + "\n");
}

TEST_F(VerifyTest, EveryOtherStateOfTheModuleFails)
{
    struct Case {
        const char* name;
        bool keyPair;
        bool foreignCertificate; // a certificate for another key under the alias
        const char* fail;        // a VTOKEN_FAIL rule
        const char* pin;
        CK_RV rv;
        std::string err;
    };
    const Case cases[] = {
        {"certificate of another key", true, true, nullptr, kPin, CKR_FUNCTION_FAILED,
         "The signature of the device's key does not verify with its certificate."},
        {"no certificate", true, false, nullptr, kPin, CKR_FUNCTION_FAILED,
         "The device holds no certificate for its key."},
        {"certificate without key pair", false, true, nullptr, kPin, CKR_FUNCTION_FAILED,
         "The device holds no private key for its certificate."},
        {"key refuses to sign", true, true, "C_Sign@1=0x30", kPin, CKR_FUNCTION_FAILED,
         "The device's key could not sign the challenge."},
        {"wrong PIN", true, true, nullptr, "135791", CKR_PIN_INCORRECT, "Krym Login failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test body, so tearing down and setting up again gives each case a
        // fresh module with no keys, certificates or counters from the case before.
        TearDown();
        SetUp();
        if (c.keyPair) {
            ASSERT_EQ(CKR_OK, rvGenerate());
        }
        if (c.foreignCertificate) {
            ASSERT_EQ(CKR_OK, Import(sMakeCertificatePem(dir, "Foreign Example")));
        }
        // The failure rule is set only for the case that names one, and it is unset at the end of
        // every iteration so that it cannot reach later cases.
        if (c.fail != nullptr)
            setenv("VTOKEN_FAIL", c.fail, 1);
        // Reset before each call so that the empty serial checked below shows that this failure
        // filled in no facts.
        facts = KrymCertificateFacts();
        EXPECT_EQ(c.rv, Verify(c.pin));
        EXPECT_EQ(c.err, err);
        EXPECT_EQ("", facts.serial);
        unsetenv("VTOKEN_FAIL");
    }
}

} // namespace
