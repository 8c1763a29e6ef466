// Each PKCS#11 call of each operation failing in turn: the code and text
// that the caller gets, no session left open, the library always finalised.
#include "VtokenFixture.h"

using namespace krymtest;

namespace {

// Which helper operation a case runs.
enum Operation { Generate, Import, Request };

struct FailureCase {
    const char* name;
    Operation operation;
    const char* fault;  // VTOKEN_FAIL rule
    CK_RV rv;
    const char* err;
    const char* logLine;  // at level 40, or nullptr
};

// @N picks the Nth call of that function. The private key is searched before the public key, so @2
// of the search calls targets the public search. @1 and @2 of C_GetAttributeValue are the size and
// value reads of the key type. Cases with empty err report their result only as a code; for
// example, a failed C_Initialize gives text for an import but none for generation or a request.
const FailureCase failureCases[] = {
    {"generate_C_Initialize", Generate, "C_Initialize@1=0x30", 0x30, "", nullptr},
    {"generate_C_OpenSession", Generate, "C_OpenSession@1=0x30", 0x30, "Failed to open session.",
     "OpenSession failed: 0x30"},
    {"generate_C_Login", Generate, "C_Login@1=0xa0", 0xa0, "Krym Login failed.", "Login failed: 0xa0"},
    {"generate_C_GenerateKeyPair", Generate, "C_GenerateKeyPair@1=0x30", 0x30, "", nullptr},
    {"import_C_Initialize", Import, "C_Initialize@1=0x30", 0x30, "Failed to initialize.", "Initialize failed 30"},
    {"import_C_OpenSession", Import, "C_OpenSession@1=0x30", 0x30, "Failed to open session.", nullptr},
    {"import_C_CreateObject", Import, "C_CreateObject@1=0x30", 0x30, "Failed to create object.", nullptr},
    {"request_C_Initialize", Request, "C_Initialize@1=0x30", 0x30, "", nullptr},
    {"request_C_OpenSession", Request, "C_OpenSession@1=0x30", 0x30, "Failed to open session.",
     "OpenSession failed: 0x30"},
    {"request_C_Login", Request, "C_Login@1=0xa0", 0xa0, "Krym Login failed.", "Login failed: 0xa0"},
    {"request_private_C_FindObjectsInit", Request, "C_FindObjectsInit@1=0x30", 0x30, "", nullptr},
    {"request_private_C_FindObjects", Request, "C_FindObjects@1=0x30", 0x30, "", nullptr},
    {"request_public_C_FindObjectsInit", Request, "C_FindObjectsInit@2=0x30", 0x30, "", nullptr},
    {"request_public_C_FindObjects", Request, "C_FindObjects@2=0x30", 0x30, "", nullptr},
    // The end of a search is not checked.
    {"request_C_FindObjectsFinal", Request, "C_FindObjectsFinal@2=0x30", CKR_OK, "", nullptr},
    {"request_key_type_size", Request, "C_GetAttributeValue@1=0x30", 0x30, "",
     "C_GetAttributeValue failed while determining size, 0x30"},
    {"request_key_type_value", Request, "C_GetAttributeValue@2=0x30", 0x30, "",
     "C_GetAttributeValue failed while retrieving values, 0x30"},
    {"request_ec_params", Request, "C_GetAttributeValue@3=0x30", CKR_FUNCTION_FAILED, "", nullptr},
    {"request_ec_point", Request, "C_GetAttributeValue@6=0x30", CKR_FUNCTION_FAILED, "", nullptr},
    {"request_C_SignInit", Request, "C_SignInit@1=0x30", CKR_FUNCTION_FAILED, "Failed to sign the CSR.", nullptr},
    {"request_C_Sign", Request, "C_Sign@1=0x30", CKR_FUNCTION_FAILED, "Failed to sign the CSR.", nullptr},
};

class Failures : public VtokenTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, CodeTextAndNothingLeftOpen)
{
    const FailureCase& c = GetParam();
    std::string certificate;
    // A request needs a key pair, made before any fault is switched on.
    if (c.operation == Request) {
        ASSERT_EQ(CKR_OK, rvGenerate());
    }
    // The certificate is made before the fault rule is set, so making it is not affected.
    if (c.operation == Import)
        certificate = sMakeCertificatePem(dir, "Alice Example");
    // Counters and log are cleared, so the checks see only the operation under test.
    vVtokenResetCounters();
    log.vClear();
    setenv("VTOKEN_FAIL", c.fault, 1);

    // Stale text shows whether the request call overwrote or cleared it.
    std::string pem = "stale";
    CK_RV rv = CKR_OK;
    switch (c.operation) {
    case Generate:
        rv = rvGenerate();
        break;
    case Import:
        rv = helper->iImportCertificate(err, kSlot, kAlias, (const unsigned char*)kAlias, strlen(kAlias), certificate,
                                        false);
        break;
    case Request:
        rv = helper->iCreateCSR(kSlot, "CN=Alice", (const unsigned char*)kAlias, strlen(kAlias), kPin, err, pem, 5);
        break;
    }
    EXPECT_EQ(c.rv, rv);
    EXPECT_EQ(c.err, err);
    if (c.logLine) {
        EXPECT_TRUE(log.bHas(40, c.logLine)) << c.logLine;
    }
    if (c.operation == Request) {
        // The PEM is non-empty exactly when the call succeeds, so a failed request also clears the
        // stale text.
        EXPECT_EQ(rv == CKR_OK, !pem.empty());
    }
    // The fixture's tear-down checks sessions, finalisation and that no session
    // was still open when the library was finalised.
}

// Each case is named in the test output by its name field.
INSTANTIATE_TEST_SUITE_P(Injected, Failures, ::testing::ValuesIn(failureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
