// KrymHelper::iReplaceCertificate on the virtual token: the certificate with
// the label and ID is found again in the replacing session and replaced
// there; whatever fails before the destruction leaves it, a refused new
// certificate brings it back, and the outcome says what the module holds.
#include <algorithm>

#include "VtokenFixture.h"

using namespace krymtest;

namespace {

// Wraps import, replacement and read-back around one label, kAlias, so each test only chooses
// certificates and IDs.
class ReplaceTest : public VtokenTest {
protected:
    // The DER values of the certificates labelled kAlias.
    std::vector<Bytes> Certificates()
    {
        // Collects every certificate labelled kAlias whatever its ID, so a certificate stored
        // under another ID shows in the result too.
        TestSession session(false);
        std::vector<Bytes> values;
        for (CK_OBJECT_HANDLE certificate : session.find(CKO_CERTIFICATE, CKA_LABEL, kAlias))
            values.push_back(session.attribute(certificate, CKA_VALUE));
        return values;
    }
    // The DER of a new certificate for `name` (PEM in `pem`).
    Bytes MakeCertificate(const std::string& name, std::string* pem)
    {
        *pem = sMakeCertificatePem(dir, name);
        // sMakeCertificatePem leaves cert.pem in dir and each call overwrites it, so the DER is
        // taken right after its PEM is made.
        EXPECT_EQ(0, iRun("openssl x509 -in '" + dir + "/cert.pem' -outform DER -out '" + dir + "/cert.der'"));
        return bytesOf(sReadFile(dir + "/cert.der"));
    }
    CK_RV Import(const std::string& pem, const std::string& id = kAlias)
    {
        // The label is always kAlias and only the ID varies. The final false passes the PEM as
        // text rather than as a file path.
        return helper->iImportCertificate(err, kSlot, kAlias, (const unsigned char*)id.data(), id.size(), pem, false);
    }
    CK_RV Replace(const std::string& pem)
    {
        // Replaces the certificate with label kAlias and ID kAlias, logging in with the fixture
        // PIN. It writes to outcome what the module holds afterwards.
        return helper->iReplaceCertificate(err, kSlot, kPin, kAlias, (const unsigned char*)kAlias, strlen(kAlias),
                                           pem, &outcome);
    }
    // Starts at Replaced. An expected Replaced therefore only shows the call left it so, while
    // Unchanged or NoneLeft show it was written.
    ReplaceOutcome outcome = ReplaceOutcome_Replaced;
};

// A module that numbers handles per session, so that only a handle found in
// the replacing session can work; a certificate with the label but another
// ID is not the one replaced.
TEST_F(ReplaceTest, ReplacesTheCertificateWithTheLabelAndIdInOneSession)
{
    // With handles numbered per session, a handle found in an earlier session would name nothing,
    // or another object, in the replacing one.
    setenv("VTOKEN_HANDLES", "per-session", 1);
    std::string oldPem, otherPem, newPem;
    MakeCertificate("Old Example", &oldPem);
    const Bytes other = MakeCertificate("Other Example", &otherPem);
    const Bytes fresh = MakeCertificate("New Example", &newPem);
    ASSERT_EQ(CKR_OK, Import(oldPem));
    ASSERT_EQ(CKR_OK, Import(otherPem, "another-id"));
    // The counters are reset after the imports, so the session count covers Replace alone.
    vVtokenResetCounters();

    EXPECT_EQ(CKR_OK, Replace(newPem));
    EXPECT_EQ(1u, ulVtokenCalls("C_OpenSession"));
    EXPECT_EQ(ReplaceOutcome_Replaced, outcome);
    std::vector<Bytes> left = Certificates();
    // Both sides are sorted, as the order in which the module returns objects is not relied on.
    std::sort(left.begin(), left.end());
    std::vector<Bytes> expected = {other, fresh};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, left);
    unsetenv("VTOKEN_HANDLES");
}

TEST_F(ReplaceTest, WithoutAnOldCertificateTheNewOneIsStored)
{
    std::string pem;
    const Bytes fresh = MakeCertificate("New Example", &pem);
    EXPECT_EQ(CKR_OK, Replace(pem));
    EXPECT_EQ(ReplaceOutcome_Replaced, outcome);
    EXPECT_EQ(std::vector<Bytes>{fresh}, Certificates());
}

// One injected failure during a replacement, with the code, text, outcome and remaining old
// certificate it must give.
struct Refusal {
    const char* name;
    const char* rule; // VTOKEN_FAIL
    CK_RV rv;
    const char* err;
    ReplaceOutcome outcome;
    // Whether the old certificate must still be on the module afterwards.
    bool oldLeft;
};

// Each rule hits the first call of one kind. In creation_once only the new certificate's creation
// fails, the old one is created again, and the outcome is Unchanged. The "+" rule also refuses
// that restoring creation, so nothing with the label is left and the outcome is NoneLeft.
const Refusal refusals[] = {
    {"login", "C_Login@1=0xa0", CKR_PIN_INCORRECT, "Krym Login failed.", ReplaceOutcome_Unchanged, true},
    {"search", "C_FindObjectsInit@1=0x30", CKR_DEVICE_ERROR, "Failed to find the existing certificate.",
     ReplaceOutcome_Unchanged, true},
    {"reading", "C_GetAttributeValue@1=0x30", CKR_DEVICE_ERROR, "Failed to read the existing certificate.",
     ReplaceOutcome_Unchanged, true},
    {"destruction", "C_DestroyObject@1=0x30", CKR_DEVICE_ERROR, "Failed to delete existing certificate.",
     ReplaceOutcome_Unchanged, true},
    {"creation_once", "C_CreateObject@1=0x30", CKR_DEVICE_ERROR, "Failed to create object.",
     ReplaceOutcome_Unchanged, true},
    {"creation_from_then_on", "C_CreateObject@1+=0x30", CKR_DEVICE_ERROR, "Failed to create object.",
     ReplaceOutcome_NoneLeft, false},
};

class ReplaceRefusals : public ReplaceTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ReplaceRefusals, SayWhatTheModuleHolds)
{
    const Refusal& c = GetParam();
    std::string oldPem, newPem;
    const Bytes old = MakeCertificate("Old Example", &oldPem);
    MakeCertificate("New Example", &newPem);
    ASSERT_EQ(CKR_OK, Import(oldPem));
    // Set after the import, so the import's own calls are not failed.
    setenv("VTOKEN_FAIL", c.rule, 1);
    EXPECT_EQ(c.rv, Replace(newPem));
    // Cleared before reading back; otherwise the search and attribute rules would fail
    // Certificates as well.
    unsetenv("VTOKEN_FAIL");
    EXPECT_EQ(c.err, err);
    EXPECT_EQ(c.outcome, outcome);
    EXPECT_EQ(c.oldLeft ? std::vector<Bytes>{old} : std::vector<Bytes>{}, Certificates());
}

// Each case is named in the test output by its name field.
INSTANTIATE_TEST_SUITE_P(Replace, ReplaceRefusals, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(ReplaceTest, TextThatIsNoCertificateChangesNothingAndNeverUsesTheLibrary)
{
    std::string oldPem;
    const Bytes old = MakeCertificate("Old Example", &oldPem);
    ASSERT_EQ(CKR_OK, Import(oldPem));
    vVtokenResetCounters();
    // PEM armour around a body that is no certificate is refused while parsing, before any library
    // call, and outcome reports the module unchanged.
    EXPECT_EQ(CKR_FUNCTION_FAILED, Replace("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
    EXPECT_EQ("Failed to read PEM file.", err);
    EXPECT_EQ(ReplaceOutcome_Unchanged, outcome);
    EXPECT_EQ(0u, ulVtokenCalls("C_Initialize"));
    EXPECT_EQ(std::vector<Bytes>{old}, Certificates());
}

TEST_F(ReplaceTest, TwoCertificatesWithTheLabelAndIdAreLeftAlone)
{
    std::string firstPem, secondPem, newPem;
    MakeCertificate("First Example", &firstPem);
    MakeCertificate("Second Example", &secondPem);
    MakeCertificate("New Example", &newPem);
    ASSERT_EQ(CKR_OK, Import(firstPem));
    ASSERT_EQ(CKR_OK, Import(secondPem));
    // Two certificates with the same label and ID make the target ambiguous, so the call refuses
    // and both stay.
    EXPECT_EQ(CKR_FUNCTION_FAILED, Replace(newPem));
    EXPECT_EQ("The device holds more than one certificate with this label and ID.", err);
    EXPECT_EQ(ReplaceOutcome_Unchanged, outcome);
    EXPECT_EQ(2u, Certificates().size());
}

} // namespace
