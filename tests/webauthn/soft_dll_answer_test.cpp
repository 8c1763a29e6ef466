// The software key's webauthn.dll has no prompt of its own (Windows shows the
// system's): a key that waits for its touch answers once the touch file
// appears, the request's time-out ends a wait nobody answers, and a key with a
// PIN cannot be asked for it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "assertion_request.h"
#include "relying_party.h"
#include "soft_key_fixture.h"
#include "webauthn_binding.h"
#include "win32_posix.h"

namespace {

bool fileExists(const std::string &path)
{
    return std::ifstream(path).good();
}

// Sets the touch file variable to a path in the test's temporary directory before loading the
// binding, so every request in these tests waits for that file.
class TouchWait : public SoftKeyFixture {
protected:
    void SetUp() override
    {
        SoftKeyFixture::SetUp();
        touch_file_ = directory_ + "/touch";
        setenv("VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE", touch_file_.c_str(), 1);
        ASSERT_EQ(0, webauthn_load());
    }
    // Unloads the binding before the base TearDown unsets the key's variables and deletes the
    // directory.
    void TearDown() override
    {
        webauthn_unload();
        SoftKeyFixture::TearDown();
    }

    std::string touch_file_;
};

TEST_F(TouchWait, AnswersOnceTouchedAndTakesTheTouch)
{
    // The touch comes only after the key has received the request.
    std::thread user([this] {
        // Polls the trace, which gets a line once the key has received the request, for up to 60
        // seconds. Only then does it write the touch file, so the touch arrives during the wait.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (traceLines().empty() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ofstream(touch_file_) << "touch\n";
    });
    AssertionRequest r;
    r.allow(credential_.id);
    AssertionOutput out;
    const int result = r.get(out);
    user.join();

    ASSERT_EQ(WEBAUTHN_OK, result);
    EXPECT_FALSE(fileExists(touch_file_)) << "the key takes its touch away";
    EXPECT_EQ("", verifyAssertion(credential_.public_key_pem, "localhost", r.client_data,
                                  out.authenticatorData(), out.signatureBytes()));
    // This is the first assertion of a fresh credential, so its stored counter goes from 0 to 1.
    EXPECT_EQ(1ul, storedCounter(credential_.id));
}

TEST_F(TouchWait, UntouchedKeyEndsWithTheRequestsTimeOut)
{
    // There are two ways to end a wait: the request's own 200 ms time-out, or a 60 s time-out that
    // the key's TIMEOUT_MS variable caps at 200 ms. Either way the trace must show the time-out
    // the request asked for.
    struct Case {
        const char *name;
        uint32_t request_timeout_ms;
        const char *cap_ms;  // nullptr: no cap
    } cases[] = {
        {"request's own time-out", 200, nullptr},
        {"time-out capped by the key", 60000, "200"},
    };
    for (const Case &c : cases) {
        if (c.cap_ms)
            setenv("VELTARIS_SOFT_AUTHENTICATOR_TIMEOUT_MS", c.cap_ms, 1);
        AssertionRequest r;
        r.request.timeout_ms = c.request_timeout_ms;
        AssertionOutput out;
        EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out)) << c.name;
        ASSERT_FALSE(traceLines().empty()) << c.name;
        // The trailing space stops "timeout=200" from also matching a longer number such as
        // "timeout=2000".
        const std::string asked = "timeout=" + std::to_string(c.request_timeout_ms) + " ";
        EXPECT_NE(std::string::npos, traceLines().back().find(asked)) << c.name;
        // Unset after each case, so the cap of the second case cannot reach any later request.
        unsetenv("VELTARIS_SOFT_AUTHENTICATOR_TIMEOUT_MS");
    }
    EXPECT_EQ(0ul, storedCounter(credential_.id));
}

using KeyWithPin = SoftKeyFixture;

// With a PIN set, UV_REQUIRED ends in a platform failure and the other two wishes succeed without
// the verified flag. The retries stay at 8, so the refusal costs no attempt, and the two successes
// leave the counter at 2.
TEST_F(KeyWithPin, VerificationRequiredFailsWithoutCostingAnAttempt)
{
    setPin("123456");
    ASSERT_EQ(8, pinRetriesLeft());
    ASSERT_EQ(0, webauthn_load());
    struct Case {
        UserVerification wish;
        int expected;
    } cases[] = {{UV_REQUIRED, WEBAUTHN_PLATFORM_FAILURE}, {UV_DEFAULT, WEBAUTHN_OK},
                 {UV_DISCOURAGED, WEBAUTHN_OK}};
    for (const Case &c : cases) {
        AssertionRequest r;
        r.request.user_verification = c.wish;
        AssertionOutput out;
        EXPECT_EQ(c.expected, r.get(out)) << c.wish;
        if (c.expected == WEBAUTHN_OK) {
            EXPECT_EQ(0, out.authenticatorData()[32] & kUserVerified) << c.wish;
        }
    }
    EXPECT_EQ(8, pinRetriesLeft());
    EXPECT_EQ(2ul, storedCounter(credential_.id));
    webauthn_unload();
}

}  // namespace
