// Certificate requests signed by the virtual token.
#include "RequestCheck.h"
#include "VtokenFixture.h"

using namespace krymtest;

namespace {

// Written in compact form; the parsed request renders it with ", " between the parts.
const char kSubject[] = "CN=Alice Example,O=Veltaris LTD,C=GB";

class RequestTest : public VtokenTest {
protected:
    // Requests a CSR for the key with the given ID. Usage 5 is digital signature plus
    // non-repudiation; subject and ID default to the fixture's values.
    CK_RV rvCreate(std::string& pem, int usage = 5, const std::string& subject = kSubject,
                   const std::string& id = kAlias)
    {
        return helper->iCreateCSR(kSlot, subject, (const unsigned char*)id.data(), id.size(), kPin, err, pem, usage);
    }
    // The public key's EC point as the module stores it, for comparison with the point in the
    // request. It is empty when there is not exactly one public key with kAlias as ID, so the
    // comparison fails instead of indexing nothing.
    Bytes modulePoint()
    {
        TestSession session(false);
        std::vector<CK_OBJECT_HANDLE> keys = session.find(CKO_PUBLIC_KEY, CKA_ID, kAlias);
        if (keys.size() != 1)
            return {};
        Bytes point = session.attribute(keys[0], CKA_EC_POINT);
        // Drops the two-byte OCTET STRING tag and length.
        return Bytes(point.begin() + 2, point.end());  // inside the OCTET STRING
    }
};

// Signature shapes that the encoder has to get right, made by the token
// signing until the shape comes up.
struct ShapeCase {
    const char* name;
    // Value for VTOKEN_KEY_SHAPE, which shapes the generated public key.
    const char* keyShape;
    // Value for VTOKEN_SIGNATURE_SHAPE, the signature shape the token must produce.
    const char* signatureShape;
    // Value for VTOKEN_KEY_TYPE_LENGTH: "4" or "native".
    const char* keyTypeLength;
    size_t rLength;  // 0: not checked
    // Expected byte count of s; 0 means not checked, as for r.
    size_t sLength;
};

// A set top bit forces a leading zero byte into a DER INTEGER. A 32-byte P-256 value with that bit
// set therefore takes 33 bytes, which gives the 33 in the two high-bit cases.
const ShapeCase shapeCases[] = {
    {"plain", "", "", "4", 0, 0},
    {"r_with_leading_zero_byte", "", "r-leading-zero", "4", 0, 0},
    {"s_with_leading_zero_byte", "", "s-leading-zero", "4", 0, 0},
    {"r_with_high_bit", "", "r-high-bit", "4", 33, 0},
    {"s_with_high_bit", "", "s-high-bit", "4", 0, 33},
    {"no_high_bit", "", "no-high-bit", "4", 0, 0},
    {"public_x_with_leading_zero", "x-leading-zero", "", "4", 0, 0},
    {"native_key_type_length", "", "", "native", 0, 0},
};

class Shapes : public RequestTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shapes, RequestParsesAndVerifiesWithTheModulesKey)
{
    const ShapeCase& c = GetParam();
    // All three variables are set in every case, so no value lingers from an earlier case.
    setenv("VTOKEN_KEY_SHAPE", c.keyShape, 1);
    setenv("VTOKEN_SIGNATURE_SHAPE", c.signatureShape, 1);
    setenv("VTOKEN_KEY_TYPE_LENGTH", c.keyTypeLength, 1);
    ASSERT_EQ(CKR_OK, rvGenerate());
    // Starts with stale text, so the prefix check below proves the call replaced it.
    std::string pem = "stale";
    ASSERT_EQ(CKR_OK, rvCreate(pem)) << err;
    ASSERT_EQ(0u, pem.find("-----BEGIN CERTIFICATE REQUEST-----\n"));

    ParsedRequest parsed = parseRequest(pem);
    // The request must parse, and its signature must verify against its own key.
    ASSERT_EQ(0, parsed.parse);
    EXPECT_EQ(0, parsed.verify);
    EXPECT_EQ("CN=Alice Example, O=Veltaris LTD, C=GB", parsed.subject);
    const Bytes point = modulePoint();
    // The request must carry the module's point, not the point of some other key.
    EXPECT_EQ(point, parsed.publicPoint);
    if (std::string(c.keyShape) == "x-leading-zero") {
        // Index 0 is the point's format byte, so index 1 is the first byte of x.
        EXPECT_EQ(0, point.at(1));
    }

    // Splits the DER signature into r and s. Each must be a minimal positive INTEGER whatever
    // shape the token gave.
    auto integers = ecdsaIntegers(parsed.signature);
    ASSERT_EQ(2u, integers.size());
    EXPECT_TRUE(bCanonicalPositive(integers[0]));
    EXPECT_TRUE(bCanonicalPositive(integers[1]));
    if (c.rLength) {
        EXPECT_EQ(c.rLength, integers[0].size());
    }
    if (c.sLength) {
        EXPECT_EQ(c.sLength, integers[1].size());
    }

    std::string text;
    // The openssl command checks the request independently and names its signature algorithm.
    EXPECT_EQ(0, iOpensslVerify(dir, pem, &text)) << text;
    EXPECT_NE(std::string::npos, text.find("ecdsa-with-SHA256"));
}

INSTANTIATE_TEST_SUITE_P(Request, Shapes, ::testing::ValuesIn(shapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// One usage bit mask and the key usage line openssl must print for it.
struct UsageCase {
    int usage;
    const char* keyUsage;  // nullptr: no key usage extension
};

class Usages : public RequestTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usages, KeyUsageExtensionAsPassed)
{
    const UsageCase& c = GetParam();
    ASSERT_EQ(CKR_OK, rvGenerate());
    std::string pem;
    ASSERT_EQ(CKR_OK, rvCreate(pem, c.usage));
    std::string text;
    ASSERT_EQ(0, iOpensslVerify(dir, pem, &text)) << text << pem;
    const size_t at = text.find("X509v3 Key Usage");
    // Without key usage, neither the extension nor any attribute may appear; openssl prints
    // "(none)" for the empty attribute set.
    if (c.keyUsage == nullptr) {
        EXPECT_EQ(std::string::npos, at) << text;
        EXPECT_EQ(std::string::npos, text.find("X509v3")) << text;
        EXPECT_NE(std::string::npos, text.find("(none)")) << text;  // no attributes at all
        return;
    }
    ASSERT_NE(std::string::npos, at) << text;
    // The extension must not be marked critical.
    EXPECT_EQ(std::string::npos, text.find("critical", at)) << text;
    // The value sits on the line after the heading; its leading spaces are cut before comparing.
    std::string line = text.substr(text.find('\n', at) + 1);
    line = line.substr(0, line.find('\n'));
    EXPECT_EQ(c.keyUsage, line.substr(line.find_first_not_of(' ')));
}

// The masks trace to bit 0 for digital signature, bit 1 for certificate sign and bit 2 for
// non-repudiation. So 5 gives bits 0 and 2 and 7 gives all three, while 0 and 8 set none of these
// and give no extension.
INSTANTIATE_TEST_SUITE_P(Request, Usages,
                         ::testing::Values(UsageCase{5, "Digital Signature, Non Repudiation"},
                                           UsageCase{1, "Digital Signature"}, UsageCase{2, "Certificate Sign"},
                                           UsageCase{7, "Digital Signature, Non Repudiation, Certificate Sign"},
                                           UsageCase{0, nullptr}, UsageCase{8, nullptr}));

TEST_F(RequestTest, MissingPrivateKeyIsReportedWithoutReadingThePublicKey)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    {
        TestSession session(true, true);
        std::vector<CK_OBJECT_HANDLE> keys = session.find(CKO_PRIVATE_KEY, CKA_ID, kAlias);
        ASSERT_EQ(1u, keys.size());
        // Only the private half is destroyed; the public key stays in place.
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_DestroyObject(session.handle, keys[0]));
    }
    // Reset after the destruction, so the counts cover rvCreate only.
    vVtokenResetCounters();
    std::string pem;
    EXPECT_EQ(CKR_FUNCTION_FAILED, rvCreate(pem));
    EXPECT_EQ("No private key found with the supplied ID.", err);
    // The private key is looked up first and its absence stops the call: one search and no
    // attribute read.
    EXPECT_EQ(0u, ulVtokenCalls("C_GetAttributeValue"));
    EXPECT_EQ(1u, ulVtokenCalls("C_FindObjectsInit"));
    EXPECT_TRUE(pem.empty());
}

TEST_F(RequestTest, MissingPublicKey)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    {
        TestSession session(true, true);
        std::vector<CK_OBJECT_HANDLE> keys = session.find(CKO_PUBLIC_KEY, CKA_ID, kAlias);
        ASSERT_EQ(1u, keys.size());
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_DestroyObject(session.handle, keys[0]));
    }
    std::string pem;
    EXPECT_EQ(CKR_FUNCTION_FAILED, rvCreate(pem));
    // The private key is present here, so the failure comes from the public key search.
    EXPECT_EQ("No public key found with the supplied ID.", err);
}

TEST_F(RequestTest, UnparsableSubject)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    std::string pem;
    // An unknown attribute name in the subject fails in mbed TLS before anything is signed.
    EXPECT_EQ(CKR_FUNCTION_FAILED, rvCreate(pem, 5, "CN=Alice,NOSUCHKEY=1"));
    EXPECT_EQ("Failed to sign the CSR.", err);
    // The level 40 log names the failed step and a negative code.
    EXPECT_TRUE(log.bHasPrefix(40, "Failed to set csr subject name: -"));
    EXPECT_TRUE(log.bHasPrefix(40, "X509 - "));  // mbed TLS's text for the code
    EXPECT_EQ(0u, ulVtokenCalls("C_Sign"));
}

TEST_F(RequestTest, SignatureOfTheWrongLengthIsRefused)
{
    ASSERT_EQ(CKR_OK, rvGenerate());
    // The token returns a signature that is too short. The encoder refuses it with -1, and no PEM
    // is produced.
    setenv("VTOKEN_SIGNATURE_SHAPE", "truncated", 1);
    std::string pem;
    EXPECT_EQ(CKR_FUNCTION_FAILED, rvCreate(pem));
    EXPECT_EQ("Failed to sign the CSR.", err);
    EXPECT_TRUE(log.bHas(40, "Failed to write csr: -1"));
    EXPECT_TRUE(pem.empty());
}

// Key objects that the layer cannot use, stored directly on the token.
struct BadKeyCase {
    const char* name;
    // Attributes appended to the public key template; the private key is built the same way in
    // every case.
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> publicKey;
    CK_RV rv;
    const char* err;
};

// EC parameters for the cases where the curve must be accepted, so that the point itself is what
// fails.
const Bytes kP256{0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};

// The EC cases expect CKR_FUNCTION_FAILED with no err text. An empty key type gives
// CKR_DATA_INVALID, and a DSA key type is reported as not a public key.
const BadKeyCase badKeyCases[] = {
    {"empty_key_type", {{CKA_KEY_TYPE, {}}}, CKR_DATA_INVALID, "Key type value invalid."},
    {"neither_rsa_nor_ec", {{CKA_KEY_TYPE, ulongBytes(CKK_DSA, 4)}}, CKR_FUNCTION_FAILED, "Not a public key."},
    {"unusable_rsa_key",
     {{CKA_KEY_TYPE, ulongBytes(CKK_RSA, 4)}, {CKA_MODULUS, {0x05}}, {CKA_PUBLIC_EXPONENT, {0x03}}},
     CKR_FUNCTION_FAILED, "Failed to load public key."},
    {"ec_unknown_curve", {{CKA_KEY_TYPE, ulongBytes(CKK_EC, 4)}, {CKA_EC_PARAMS, {0x06, 0x03, 0x01, 0x02, 0x03}}},
     CKR_FUNCTION_FAILED, ""},
    {"ec_short_params", {{CKA_KEY_TYPE, ulongBytes(CKK_EC, 4)}, {CKA_EC_PARAMS, {0x06, 0x00}}}, CKR_FUNCTION_FAILED,
     ""},
    {"ec_point_not_an_octet_string",
     {{CKA_KEY_TYPE, ulongBytes(CKK_EC, 4)}, {CKA_EC_PARAMS, kP256}, {CKA_EC_POINT, {0x03, 0x01, 0x04}}},
     CKR_FUNCTION_FAILED, ""},
    {"ec_point_not_on_curve",
     {{CKA_KEY_TYPE, ulongBytes(CKK_EC, 4)}, {CKA_EC_PARAMS, kP256}, {CKA_EC_POINT, {0x04, 0x03, 0x04, 0x01, 0x02}}},
     CKR_FUNCTION_FAILED, ""},
};

class BadKeys : public RequestTest, public ::testing::WithParamInterface<BadKeyCase> {};

TEST_P(BadKeys, CodeAndText)
{
    const BadKeyCase& c = GetParam();
    {
        TestSession session(true, true);
        CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
        CK_BBOOL yes = CK_TRUE;
        CK_KEY_TYPE ec = CKK_EC;
        // The private key has class, token, private, EC type and the ID but no key material; the
        // call must stop before the key is used.
        CK_ATTRIBUTE privateKey[] = {{CKA_CLASS, &privateClass, sizeof(privateClass)},
                                     {CKA_TOKEN, &yes, 1},
                                     {CKA_PRIVATE, &yes, 1},
                                     {CKA_KEY_TYPE, &ec, sizeof(ec)},
                                     {CKA_ID, (void*)kAlias, strlen(kAlias)}};
        CK_OBJECT_HANDLE handle;
        // 5 is the number of entries in privateKey.
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_CreateObject(session.handle, privateKey, 5, &handle));
        std::vector<CK_ATTRIBUTE> publicKey = {{CKA_CLASS, &publicClass, sizeof(publicClass)},
                                               {CKA_TOKEN, &yes, 1},
                                               {CKA_ID, (void*)kAlias, strlen(kAlias)}};
        for (const auto& attribute : c.publicKey)
            publicKey.push_back({attribute.first, (void*)attribute.second.data(), attribute.second.size()});
        ASSERT_EQ(CKR_OK, g_pFunctionList->C_CreateObject(session.handle, publicKey.data(), publicKey.size(), &handle));
    }
    std::string pem;
    EXPECT_EQ(c.rv, rvCreate(pem));
    EXPECT_EQ(c.err, err);
    // Every bad key is refused before signing starts.
    EXPECT_EQ(0u, ulVtokenCalls("C_SignInit"));
}

INSTANTIATE_TEST_SUITE_P(Request, BadKeys, ::testing::ValuesIn(badKeyCases),
                         [](const ::testing::TestParamInfo<BadKeyCase>& info) { return info.param.name; });

} // namespace
