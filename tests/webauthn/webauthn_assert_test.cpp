// The assertion module against the software key, loaded through the binding
// (LD_LIBRARY_PATH points at the software build of libwebauthn.so; on Windows
// the software key's webauthn.dll lies in the system directory).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "assertion_request.h"
#include "relying_party.h"
#include "soft_key_fixture.h"
#include "webauthn_binding.h"
#include "win32_posix.h"

namespace {

class Assertion : public SoftKeyFixture {
protected:
    // Loads the binding only after SoftKeyFixture has set the key's variables and added its
    // credential.
    void SetUp() override
    {
        SoftKeyFixture::SetUp();
        ASSERT_EQ(0, webauthn_load());
    }
};

// Uses no fixture, because init and the list functions need no loaded binding.
TEST(AssertionObject, InitPreparesVersionTimeoutAndEmptyListHead)
{
    webauthn_assert request;
    // Filling the object with 0xa5 first shows that init sets each checked field itself rather
    // than relying on zeroed memory.
    memset(&request, 0xa5, sizeof request);
    ASSERT_EQ(WEBAUTHN_OK, webauthn_assert_init(&request));
    EXPECT_EQ(1, request.version);
    EXPECT_EQ(60000u, request.timeout_ms);
    EXPECT_EQ(UV_DEFAULT, request.user_verification);
    EXPECT_EQ(nullptr, request.rp_id);
    EXPECT_EQ(nullptr, request.client_data);
    // Init creates an empty head node (len 0, no next), so the list exists before any credential
    // is added. Clearing frees the list and leaves null.
    ASSERT_NE(nullptr, request.credentials);
    EXPECT_EQ(0u, request.credentials->len);
    EXPECT_EQ(nullptr, request.credentials->next);
    EXPECT_EQ(WEBAUTHN_OK, webauthn_assert_clear_credentials(&request));
    EXPECT_EQ(nullptr, request.credentials);

    EXPECT_EQ(WEBAUTHN_INVALID_ARGUMENT, webauthn_assert_init(nullptr));
    EXPECT_EQ(WEBAUTHN_INVALID_ARGUMENT, webauthn_assert_clear_credentials(nullptr));
}

TEST(AssertionObject, AddedCredentialsAreCopiesInOrder)
{
    AssertionRequest r;
    unsigned char first[] = {1, 2, 3}, second[] = {4}, third[] = {5, 6};
    const webauthn_buffer buffers[] = {{3, first}, {1, second}, {2, third}};
    for (const webauthn_buffer &b : buffers)
        ASSERT_EQ(WEBAUTHN_OK, webauthn_assert_add_credential(&r.request, &b));
    // Overwriting the caller's first buffer after adding it shows that the list copied the bytes,
    // since the list must still read 1, 2, 3.
    memset(first, 0, sizeof first);  // the list holds its own copies

    std::vector<Bytes> listed;
    for (const webauthn_credential *node = r.request.credentials; node; node = node->next)
        listed.emplace_back(node->data, node->data + node->len);
    // Exactly three entries in the order they were added: the empty head from init is not left as
    // a fourth node.
    EXPECT_EQ((std::vector<Bytes>{{1, 2, 3}, {4}, {5, 6}}), listed);
}

TEST(AssertionObject, AddCredentialRefusesBadArguments)
{
    AssertionRequest r;
    unsigned char id[] = {7};
    const webauthn_buffer good{1, id}, empty{0, id}, no_data{1, nullptr};
    EXPECT_EQ(WEBAUTHN_INVALID_ARGUMENT, webauthn_assert_add_credential(nullptr, &good));
    EXPECT_EQ(WEBAUTHN_INVALID_ARGUMENT, webauthn_assert_add_credential(&r.request, nullptr));
    EXPECT_EQ(WEBAUTHN_INVALID_ARGUMENT, webauthn_assert_add_credential(&r.request, &empty));
    EXPECT_EQ(WEBAUTHN_INVALID_ARGUMENT, webauthn_assert_add_credential(&r.request, &no_data));

    // Version 2 is refused with WEBAUTHN_BAD_VERSION even though the arguments are good. The
    // version is then put back for the check that follows.
    r.request.version = 2;
    EXPECT_EQ(WEBAUTHN_BAD_VERSION, webauthn_assert_add_credential(&r.request, &good));
    r.request.version = 1;

    // After clearing, the list pointer is null, and adding to a null list is refused rather than
    // starting a new list.
    webauthn_assert_clear_credentials(&r.request);
    EXPECT_EQ(WEBAUTHN_INVALID_ARGUMENT, webauthn_assert_add_credential(&r.request, &good));
}

TEST_F(Assertion, NullArgumentsGiveOneWithoutCallingTheKey)
{
    // Each case nulls exactly one pointer the call needs: the request, its list, the client data,
    // the rp ID, one of the three output buffers, or the data pointer inside one.
    enum What { Request, List, ClientData, RpId, AuthData, Signature, CredentialId,
                AuthDataBytes, SignatureBytes, CredentialIdBytes };
    for (What what : {Request, List, ClientData, RpId, AuthData, Signature, CredentialId,
                      AuthDataBytes, SignatureBytes, CredentialIdBytes}) {
        AssertionRequest r;
        AssertionOutput out;
        webauthn_assert *request = &r.request;
        webauthn_buffer *a = &out.authenticator_data, *s = &out.signature,
                        *c = &out.credential_id;
        webauthn_credential *list = r.request.credentials;
        switch (what) {
        case Request: request = nullptr; break;
        case List: r.request.credentials = nullptr; break;
        case ClientData: r.request.client_data = nullptr; break;
        case RpId: r.request.rp_id = nullptr; break;
        case AuthData: a = nullptr; break;
        case Signature: s = nullptr; break;
        case CredentialId: c = nullptr; break;
        case AuthDataBytes: out.authenticator_data.data = nullptr; break;
        case SignatureBytes: out.signature.data = nullptr; break;
        case CredentialIdBytes: out.credential_id.data = nullptr; break;
        }
        EXPECT_EQ(WEBAUTHN_INVALID_ARGUMENT, webauthn_assert_get(request, a, s, c)) << what;
        // Gives the request its list back after each case, so the list is not lost when the case
        // ends.
        r.request.credentials = list;
    }
    // An empty trace shows that no case reached the key.
    EXPECT_TRUE(traceLines().empty());
}

TEST_F(Assertion, WrongVersionGivesEleven)
{
    AssertionRequest r;
    AssertionOutput out;
    // Version 0 must be refused before the key sees the request, as the empty trace shows.
    r.request.version = 0;
    EXPECT_EQ(WEBAUTHN_BAD_VERSION, r.get(out));
    EXPECT_TRUE(traceLines().empty());
}

TEST_F(Assertion, SignatureVerifiesAsRelyingPartyChecksIt)
{
    AssertionRequest r;
    r.allow(credential_.id);
    unsigned long previous = 0;
    // Two rounds show that each assertion raises the counter, and that the stored counter equals
    // the one in the authenticator data.
    for (int round = 0; round < 2; round++) {
        AssertionOutput out;
        ASSERT_EQ(WEBAUTHN_OK, r.get(out));
        EXPECT_EQ(credential_.id, out.credentialId());
        const Bytes authenticator_data = out.authenticatorData();
        EXPECT_EQ("", verifyAssertion(credential_.public_key_pem, "localhost", r.client_data,
                                      authenticator_data, out.signatureBytes()));

        const unsigned long counter = signatureCounter(authenticator_data);
        EXPECT_GT(counter, previous);
        EXPECT_EQ(counter, storedCounter(credential_.id));
        previous = counter;

        Bytes tampered = authenticator_data;
        // Flipping the lowest bit of byte 36, the counter's last byte, must break verification,
        // and so must a space appended to the client data.
        tampered[36] ^= 1;
        EXPECT_NE("", verifyAssertion(credential_.public_key_pem, "localhost", r.client_data,
                                      tampered, out.signatureBytes()));
        EXPECT_NE("", verifyAssertion(credential_.public_key_pem, "localhost",
                                      r.client_data + " ", authenticator_data,
                                      out.signatureBytes()));
    }
}

TEST_F(Assertion, BufferNotLargerThanItsDataGivesSevenAndCopiesNothing)
{
    // A first request with buffers of full capacity learns the real data lengths; the cases below
    // size one buffer from them.
    AssertionOutput probe;
    {
        AssertionRequest r;
        ASSERT_EQ(WEBAUTHN_OK, r.get(probe));
    }
    // A buffer exactly as long as its data fails with 7, and one byte longer succeeds. The
    // signature case uses a fixed 16 bytes because an ES256 signature's DER length varies from one
    // signature to the next.
    struct Case {
        const char *name;
        int which;       // 0 authenticator data, 1 signature, 2 credential ID
        uint32_t capacity;
        int expected;
    } cases[] = {
        {"authenticator data, exact size", 0, probe.authenticator_data.len, 7},
        {"authenticator data, one more", 0, probe.authenticator_data.len + 1, 0},
        {"credential ID, exact size", 2, probe.credential_id.len, 7},
        {"credential ID, one more", 2, probe.credential_id.len + 1, 0},
        {"signature, too small", 1, 16, 7},
    };
    for (const Case &c : cases) {
        AssertionRequest r;
        AssertionOutput out;
        // Filling all three buffers with 0xee lets a failure show that no buffer received any
        // byte, not only the one that was too small.
        memset(out.authenticator_data_bytes, 0xee, AssertionOutput::kCapacity);
        memset(out.signature_bytes, 0xee, AssertionOutput::kCapacity);
        memset(out.credential_id_bytes, 0xee, AssertionOutput::kCapacity);
        webauthn_buffer *buffers[] = {&out.authenticator_data, &out.signature, &out.credential_id};
        // Only the chosen buffer's len is lowered; the other two keep kCapacity.
        buffers[c.which]->len = c.capacity;

        EXPECT_EQ(c.expected, r.get(out)) << c.name;
        if (c.expected != WEBAUTHN_OK) {
            // On failure, the len the caller gave is left unchanged.
            EXPECT_EQ(c.capacity, buffers[c.which]->len) << c.name;
            const Bytes untouched(AssertionOutput::kCapacity, 0xee);
            EXPECT_EQ(untouched, Bytes(out.authenticator_data_bytes,
                                       out.authenticator_data_bytes + AssertionOutput::kCapacity));
            EXPECT_EQ(untouched, Bytes(out.signature_bytes,
                                       out.signature_bytes + AssertionOutput::kCapacity));
            EXPECT_EQ(untouched, Bytes(out.credential_id_bytes,
                                       out.credential_id_bytes + AssertionOutput::kCapacity));
        }
    }
}

// A key whose signatures are as long as the login exchange's 512-byte buffer:
// a buffer must be larger than what it receives.
TEST_F(Assertion, SignatureAsLongAsItsBufferGivesSevenAndCopiesNothing)
{
    struct Case {
        const char *signature_size;
        int expected;
    } cases[] = {{"512", WEBAUTHN_BUFFER_TOO_SMALL}, {"511", WEBAUTHN_OK}};
    for (const Case &c : cases) {
        // A 512-byte signature is exactly as long as its buffer and must fail; at 511 bytes it
        // fits.
        setenv("VELTARIS_SOFT_AUTHENTICATOR_SIGNATURE_SIZE", c.signature_size, 1);
        AssertionRequest r;
        AssertionOutput out;
        memset(out.authenticator_data_bytes, 0xee, AssertionOutput::kCapacity);
        memset(out.signature_bytes, 0xee, AssertionOutput::kCapacity);
        memset(out.credential_id_bytes, 0xee, AssertionOutput::kCapacity);

        EXPECT_EQ(c.expected, r.get(out)) << c.signature_size;
        unsetenv("VELTARIS_SOFT_AUTHENTICATOR_SIGNATURE_SIZE");
        if (c.expected == WEBAUTHN_OK) {
            EXPECT_EQ(511u, out.signature.len);
            EXPECT_EQ(credential_.id, out.credentialId());
            continue;
        }
        // On failure all three lengths stay at kCapacity, and no byte in any buffer changes.
        EXPECT_EQ(AssertionOutput::kCapacity, out.signature.len);
        EXPECT_EQ(AssertionOutput::kCapacity, out.authenticator_data.len);
        EXPECT_EQ(AssertionOutput::kCapacity, out.credential_id.len);
        const Bytes untouched(AssertionOutput::kCapacity, 0xee);
        EXPECT_EQ(untouched, Bytes(out.authenticator_data_bytes,
                                   out.authenticator_data_bytes + AssertionOutput::kCapacity));
        EXPECT_EQ(untouched,
                  Bytes(out.signature_bytes, out.signature_bytes + AssertionOutput::kCapacity));
        EXPECT_EQ(untouched, Bytes(out.credential_id_bytes,
                                   out.credential_id_bytes + AssertionOutput::kCapacity));
    }
}

TEST_F(Assertion, EmptyListSendsEmptyAllowListAndKeyChoosesItsCredential)
{
    AssertionRequest r;
    AssertionOutput out;
    ASSERT_EQ(WEBAUTHN_OK, r.get(out));
    EXPECT_EQ(credential_.id, out.credentialId());
    ASSERT_EQ(1u, traceLines().size());
    // An empty list reaches the key as an empty allow= field with uv=0 and the default 60000 ms
    // time-out, and the key picks its one localhost credential.
    EXPECT_EQ("rp=localhost uv=0 timeout=60000 allow=", traceLines()[0]);
}

TEST_F(Assertion, AllowListKeepsTheOrderOfTheList)
{
    // Unknown IDs of two lengths surround the real one. The trace must list all three hex IDs in
    // the order added, joined by commas, and the key must still pick the middle one.
    const Bytes unknown_a(32, 0x11), unknown_b(16, 0x22);
    AssertionRequest r;
    r.allow(unknown_a);
    r.allow(credential_.id);
    r.allow(unknown_b);
    AssertionOutput out;
    ASSERT_EQ(WEBAUTHN_OK, r.get(out));
    EXPECT_EQ(credential_.id, out.credentialId());
    ASSERT_EQ(1u, traceLines().size());
    EXPECT_EQ("rp=localhost uv=0 timeout=60000 allow=" + hexOf(unknown_a) + "," +
                  hexOf(credential_.id) + "," + hexOf(unknown_b),
              traceLines()[0]);
}

TEST_F(Assertion, UserVerificationWishReachesThePlatform)
{
    struct Case {
        UserVerification wish;
        // The numbers are the platform's requirement values as the trace shows them. A value
        // outside the enum falls back to 0, and only the required wish sets the verified flag in
        // byte 32.
        const char *platform_requirement;  // any 0, required 1, discouraged 3
        bool verified;
    } cases[] = {
        {UV_DEFAULT, "uv=0", false},
        {UV_DISCOURAGED, "uv=3", false},
        {UV_REQUIRED, "uv=1", true},
        {static_cast<UserVerification>(3), "uv=0", false},  // any other value
    };
    for (const Case &c : cases) {
        AssertionRequest r;
        r.request.user_verification = c.wish;
        AssertionOutput out;
        ASSERT_EQ(WEBAUTHN_OK, r.get(out)) << c.wish;
        EXPECT_NE(std::string::npos, traceLines().back().find(c.platform_requirement)) << c.wish;
        EXPECT_EQ(c.verified, (out.authenticatorData()[32] & kUserVerified) != 0) << c.wish;
        EXPECT_EQ("", verifyAssertion(credential_.public_key_pem, "localhost", r.client_data,
                                      out.authenticatorData(), out.signatureBytes()));
    }
}

TEST_F(Assertion, KeyWithoutAnAllowedCredentialGivesFive)
{
    // This credential's ID is in the file but belongs to example.org, so it must not answer for
    // localhost.
    const SoftCredential elsewhere = addCredential("example.org");
    struct Case {
        const char *name;
        const char *rp_id;
        std::vector<Bytes> allowed;
    } cases[] = {
        {"unknown credential", "localhost", {Bytes(32, 0x33)}},
        {"credential of another relying party", "localhost", {elsewhere.id}},
        {"relying party without credentials", "unknown.example", {}},
    };
    for (const Case &c : cases) {
        AssertionRequest r;
        r.request.rp_id = c.rp_id;
        for (const Bytes &id : c.allowed)
            r.allow(id);
        AssertionOutput out;
        EXPECT_EQ(WEBAUTHN_CREDENTIAL_NOT_FOUND, r.get(out)) << c.name;
    }
    EXPECT_EQ(0ul, storedCounter(credential_.id));
}

TEST_F(Assertion, OtherPlatformFailuresGiveThree)
{
    struct Case {
        // Each FAIL value makes the key fail in its own way, and the last case unsets the
        // credential file instead. Every case must give 3.
        const char *fail;
        bool without_file;
    } cases[] = {{"cancel", false}, {"timeout", false}, {"no-device", false},
                 {"error", false},  {nullptr, true}};
    for (const Case &c : cases) {
        if (c.fail)
            setenv("VELTARIS_SOFT_AUTHENTICATOR_FAIL", c.fail, 1);
        if (c.without_file)
            unsetenv("VELTARIS_SOFT_AUTHENTICATOR_FILE");
        AssertionRequest r;
        // A 20 ms time-out keeps the timeout case short, and the trace must show that this value
        // was passed to the key.
        r.request.timeout_ms = 20;
        AssertionOutput out;
        EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out)) << (c.fail ? c.fail : "no file");
        EXPECT_NE(std::string::npos, traceLines().back().find("timeout=20"));
        unsetenv("VELTARIS_SOFT_AUTHENTICATOR_FAIL");
        // Puts the file variable back for the next case and for storedCounter below.
        setenv("VELTARIS_SOFT_AUTHENTICATOR_FILE", credential_file_.c_str(), 1);
    }
    EXPECT_EQ(0ul, storedCounter(credential_.id));
}

}  // namespace
