// The virtual token driven by Debian's standard PKCS#11 tooling: OpenSC's
// pkcs11-tool and openssl with the libp11 engine. Results are checked with
// openssl, independently of the module.
#include "ToolRunner.h"

namespace vtokentest {
namespace {

TEST_F(ToolsTest, TokenIsInitialisedAndItsPinsWork)
{
    // Before initialiseToken, the slot listing shows the token as uninitialized.
    EXPECT_TRUE(contains(p11Ok("--list-token-slots"), "uninitialized"));
    initialiseToken();

    const std::string slots = p11Ok("--list-token-slots");
    EXPECT_TRUE(contains(slots, "(0x3): Virtual token slot")) << slots;  // the slot ID
    EXPECT_TRUE(contains(slots, std::string("token label        : ") + kTokenLabel)) << slots;
    EXPECT_TRUE(contains(slots, "token initialized, PIN initialized")) << slots;
    EXPECT_TRUE(contains(slots, std::string("serial num         : ") + kSerial)) << slots;

    std::string output;
    // A wrong user PIN makes the listing fail, and pkcs11-tool prints the module's
    // CKR_PIN_INCORRECT. A re-initialisation with a wrong SO PIN is refused with the same code.
    EXPECT_NE(0, p11("--login --pin 999999 --list-objects", &output));
    EXPECT_TRUE(contains(output, "CKR_PIN_INCORRECT")) << output;
    EXPECT_NE(0, p11(std::string("--init-token --label Other --so-pin 11111111"), &output));
    EXPECT_TRUE(contains(output, "CKR_PIN_INCORRECT")) << output;

    // After the change, login() with the old kPin must fail, and the new PIN must list the
    // objects.
    EXPECT_TRUE(contains(p11Ok(std::string("--change-pin --pin ") + kPin + " --new-pin 654321"),
                         "PIN successfully changed"));
    EXPECT_NE(0, p11(login() + "--list-objects", &output));
    p11Ok("--login --pin 654321 --list-objects");
}

TEST_F(ToolsTest, MechanismsAreListedWithKeySizesAndFlags)
{
    initialiseToken();
    const std::string mechanisms = p11Ok("--list-mechanisms");
    const std::string ecFlags = "EC F_P, EC OID, EC uncompressed";
    const std::vector<std::string> expected = {
        "ECDSA-KEY-PAIR-GEN, keySize={192,521}, hw, generate_key_pair, " + ecFlags,
        "ECDSA, keySize={192,521}, hw, sign, verify, " + ecFlags,
        "ECDSA-SHA1, keySize={192,521}, hw, sign, verify, " + ecFlags,
        "ECDSA-SHA224, keySize={192,521}, hw, sign, verify, " + ecFlags,
        "ECDSA-SHA256, keySize={192,521}, hw, sign, verify, " + ecFlags,
        "ECDSA-SHA384, keySize={192,521}, hw, sign, verify, " + ecFlags,
        "ECDSA-SHA512, keySize={192,521}, hw, sign, verify, " + ecFlags,
    };
    for (const std::string& line : expected)
        EXPECT_TRUE(contains(mechanisms, "  " + line + "\n")) << line << "\n" << mechanisms;
    EXPECT_EQ(expected.size() + 1, lines(mechanisms).size() - 1) << mechanisms;  // plus heading and slot line
}

TEST_F(ToolsTest, GeneratedKeyIsListedAndItsSignaturesVerifyWithOpenssl)
{
    initialiseToken();
    generateKey("0102", "tool key");

    // Without a login only the public key shows.
    const std::string publicOnly = p11Ok("--list-objects");
    // The EC_PARAMS hex checked here is the encoding the API test's generate helper passes as
    // CKA_EC_PARAMS.
    EXPECT_TRUE(contains(publicOnly, "Public Key Object; EC  EC_POINT 256 bits")) << publicOnly;
    EXPECT_TRUE(contains(publicOnly, "EC_PARAMS:  06082a8648ce3d030107")) << publicOnly;  // prime256v1
    EXPECT_FALSE(contains(publicOnly, "Private Key Object")) << publicOnly;

    // After a login, the private key shows with the label and ID given to generateKey, and with
    // the four access flags the API test also reads.
    const std::string all = p11Ok(login() + "--list-objects --type privkey");
    EXPECT_TRUE(contains(all, "Private Key Object; EC\n  label:      tool key\n  ID:         0102\n")) << all;
    EXPECT_TRUE(contains(all, "Access:     sensitive, always sensitive, never extractable, local")) << all;
    EXPECT_TRUE(contains(all, "Usage:      sign")) << all;

    const std::string publicPem = publicKeyPem("0102", "pub.pem");
    ASSERT_TRUE(contains(publicPem, "BEGIN PUBLIC KEY")) << publicPem;
    krymtest::vWriteFile(dir + "/data", "data signed by the module\n");
    krymtest::vWriteFile(dir + "/other", "other data\n");
    // data.sha256 holds the raw SHA-256 digest of data. It is the input for plain ECDSA, which
    // signs a digest it is handed.
    ASSERT_EQ(0, run("openssl dgst -sha256 -binary data > data.sha256"));

    struct SigningCase {
        const char* mechanism;
        const char* input;   // what the module is given
        const char* digest;  // openssl's digest option for the check
    };
    // Plain ECDSA receives the digest file, and the other mechanisms receive the data and hash it
    // in the module. openssl always checks against the original data with the matching digest
    // option.
    const SigningCase cases[] = {{"ECDSA", "data.sha256", "-sha256"},
                                 {"ECDSA-SHA256", "data", "-sha256"},
                                 {"ECDSA-SHA384", "data", "-sha384"},
                                 {"ECDSA-SHA1", "data", "-sha1"}};
    for (const SigningCase& c : cases) {
        SCOPED_TRACE(c.mechanism);
        p11Ok(login() + "--sign -m " + c.mechanism + " --id 0102 --signature-format openssl -i " + c.input
              + " -o sig.der");
        std::string output;
        EXPECT_EQ(0, run(std::string("openssl dgst ") + c.digest + " -verify pub.pem -signature sig.der data",
                         &output));
        EXPECT_TRUE(contains(output, "Verified OK")) << output;
        // The same signature does not fit other data: the check can fail.
        EXPECT_NE(0, run(std::string("openssl dgst ") + c.digest + " -verify pub.pem -signature sig.der other",
                         &output));
        EXPECT_TRUE(contains(output, "Verification failure")) << output;
    }

    // The module checks signatures with the public key too (C_Verify).
    p11Ok(login() + "--sign -m ECDSA-SHA256 --id 0102 --signature-format openssl -i data -o sig.der");
    EXPECT_TRUE(contains(p11Ok("--verify -m ECDSA-SHA256 --id 0102 --signature-format openssl -i data "
                               "--signature-file sig.der"),
                         "Signature is valid"));
    std::string output;
    // The exit status is not checked. The output must report an invalid signature and must not
    // claim a valid one.
    p11("--verify -m ECDSA-SHA256 --id 0102 --signature-format openssl -i other --signature-file sig.der", &output);
    EXPECT_TRUE(contains(output, "Invalid signature")) << output;
    EXPECT_FALSE(contains(output, "Signature is valid")) << output;
}

TEST_F(ToolsTest, CertificateRequestMadeThroughTheEngineVerifies)
{
    initialiseToken();
    generateKey("0a01", "request key");
    generateKey("0a02", "other key");
    const std::string publicPem = publicKeyPem("0a01", "pub.pem");

    // The URI chooses the private key by token label and object label, with spaces written as %20.
    // pin-value supplies the user PIN.
    const std::string uri = std::string("pkcs11:token=Tools%20Test;object=request%20key;type=private;pin-value=") + kPin;
    std::string output;
    // PKCS11_MODULE_PATH tells the libp11 engine which module to load.
    ASSERT_EQ(0, run(environment() + "PKCS11_MODULE_PATH=" + quoted(VTOKEN_LIB)
                         + " openssl req -new -engine pkcs11 -keyform engine -key " + quoted(uri)
                         + " -subj '/CN=Engine Request/O=Tools' -out req.pem",
                     &output))
        << output;
    ASSERT_EQ(0, run("openssl req -in req.pem -verify -noout", &output)) << output;
    EXPECT_TRUE(contains(output, "verify OK")) << output;
    ASSERT_EQ(0, run("openssl req -in req.pem -noout -subject", &output));
    EXPECT_TRUE(contains(output, "CN = Engine Request, O = Tools")) << output;
    // Signed by the key chosen by its label, not by the other one.
    ASSERT_EQ(0, run("openssl req -in req.pem -noout -pubkey", &output));
    // The request's public key must equal the one exported for ID 0a01, and not the one for 0a02.
    EXPECT_EQ(publicPem, output);
    EXPECT_NE(publicKeyPem("0a02", "other.pem"), output);
}

TEST_F(ToolsTest, CertificateIsWrittenReadBackAndDeleted)
{
    initialiseToken();
    std::string output;
    // The certificate and its key are made by openssl alone. The module only stores the DER bytes,
    // and the tests compare them later.
    ASSERT_EQ(0, run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 "
                     "-subj '/CN=Cert Test/O=Tools' -keyout cert-key.pem -out cert.pem "
                     "&& openssl x509 -in cert.pem -outform DER -out cert.der "
                     "&& openssl x509 -in cert.pem -noout -serial",
                     &output))
        << output;
    // The serial line has the form "serial=HEX". The text between '=' and the first newline is
    // kept, so "serial=1A2B\n" gives "1A2B".
    const std::string serial = output.substr(output.find('=') + 1, output.find('\n') - output.find('=') - 1);

    p11Ok(login() + "--write-object cert.der --type cert --id 0a0b --label 'tool cert'");
    const std::string listing = p11Ok("--list-objects --type cert");  // a public object: no login
    EXPECT_TRUE(contains(listing, "Certificate Object; type = X.509 cert\n  label:      tool cert\n")) << listing;
    EXPECT_TRUE(contains(listing, "subject:    DN: CN=Cert Test, O=Tools")) << listing;
    EXPECT_TRUE(contains(listing, "serial:     " + serial)) << listing;
    EXPECT_TRUE(contains(listing, "ID:         0a0b")) << listing;

    // The certificate is read back once by ID and once by label, and both copies must match the
    // DER file byte for byte.
    p11Ok("--read-object --type cert --id 0a0b -o by-id.der");
    p11Ok("--read-object --type cert --label 'tool cert' -o by-label.der");
    const std::string written = krymtest::sReadFile(dir + "/cert.der");
    EXPECT_EQ(written, krymtest::sReadFile(dir + "/by-id.der"));
    EXPECT_EQ(written, krymtest::sReadFile(dir + "/by-label.der"));

    // Deleting needs a login. The public listing afterwards must show no certificate object.
    p11Ok(login() + "--delete-object --type cert --id 0a0b");
    EXPECT_FALSE(contains(p11Ok("--list-objects"), "Certificate Object"));
}

} // namespace
} // namespace vtokentest
