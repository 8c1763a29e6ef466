// The real prompt program on the X display, driven as a person would, with
// the software key (LD_LIBRARY_PATH points at lib/webauthn-soft) through the
// assertion module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "assertion_request.h"
#include "platform_call.h"
#include "prompt_driver.h"
#include "relying_party.h"
#include "soft_key_fixture.h"
#include "webauthn_binding.h"

namespace {

using namespace std::chrono_literals;
namespace pd = prompt_driver;

// Differs from the "000000" that the PIN tests type as the wrong PIN.
const std::string kPin = "482916";
// Far longer than the driver waits for anything: only the user's action can
// end a request in time.
constexpr uint32_t kRequestTimeoutMs = 4 * pd::kPatience.count();

// The byte vectors are stored by value, so they remain after the AssertionOutput on the request
// thread is gone.
struct Outcome {
    int code = -1;
    Bytes authenticator_data;
    Bytes signature;
};

class PromptOnScreen : public SoftKeyFixture {
protected:
    // The base setup comes first; a leftover prompt would satisfy the waits of this test, and the
    // ASSERTs stop the test before the library is loaded.
    void SetUp() override
    {
        SoftKeyFixture::SetUp();
        ASSERT_TRUE(pd::Connect()) << "no X display";
        ASSERT_FALSE(pd::Current()) << "a prompt is left over from an earlier test";
        ASSERT_EQ(0, webauthn_load());
    }

    // Starts the request on a thread of its own, as the login's worker does.
    std::future<Outcome> start(AssertionRequest &r)
    {
        // r is captured by reference, so each test declares r before the future: the future is
        // destroyed first and its destructor blocks until the thread has finished with r.
        return std::async(std::launch::async, [&r] {
            AssertionOutput out;
            Outcome outcome;
            outcome.code = r.get(out);
            outcome.authenticator_data = out.authenticatorData();
            outcome.signature = out.signatureBytes();
            return outcome;
        });
    }

    // The request's result; it must have ended within the driver's patience,
    // long before its own time-out could have ended it.
    template <typename Result>
    static Result finish(std::future<Result> &request)
    {
        // EXPECT rather than ASSERT, so get() still runs; if the request is stuck, get blocks
        // until the request's own 120000 ms time-out ends it.
        EXPECT_EQ(std::future_status::ready, request.wait_for(pd::kPatience))
            << "the request did not end; " << pd::Describe(pd::Current());
        return request.get();
    }

    // The value is overwritten (flag 1), and the path lies inside the fixture's own directory.
    void touchFileSet() { setenv("VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE", touch_file().c_str(), 1); }
    std::string touch_file() const { return directory_ + "/touch"; }
};

// The same AssertionRequest is used twice: once through the module, which reports a platform
// failure, and once straight through the platform library, which reports the user's cancellation.
TEST_F(PromptOnScreen, TouchPromptShowsWhileTheKeyWaitsAndCancelRefusesTheRequest)
{
    touchFileSet();
    AssertionRequest r;
    r.request.timeout_ms = kRequestTimeoutMs;
    auto request = start(r);
    const pd::Prompt prompt = pd::WaitForHeading("Touch your security key");
    ASSERT_TRUE(prompt) << pd::Describe(pd::Current());
    EXPECT_EQ("Touch the button or the sensor of the key to continue.", prompt.detail);
    ASSERT_TRUE(pd::ClickCancel(prompt));

    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, finish(request).code);
    EXPECT_TRUE(pd::WaitUntilGone());
    // A counter still at 0 shows that the refused request produced no signature.
    EXPECT_EQ(0ul, storedCounter(credential_.id));

    // The same click as the platform library reports it: a refused prompt.
    auto direct = std::async(std::launch::async, [&r] { return platformResult(r); });
    const pd::Prompt again = pd::WaitForHeading("Touch your security key");
    ASSERT_TRUE(again);
    ASSERT_TRUE(pd::ClickCancel(again));
    // The codes are compared as text, so a mismatch prints readable names.
    EXPECT_EQ(hresultText(NTE_USER_CANCELLED), hresultText(finish(direct)));
}

TEST_F(PromptOnScreen, PromptClosesWhenTheKeyIsTouched)
{
    touchFileSet();
    AssertionRequest r;
    r.request.timeout_ms = kRequestTimeoutMs;
    auto request = start(r);
    ASSERT_TRUE(pd::WaitForHeading("Touch your security key")) << pd::Describe(pd::Current());
    // The temporary stream writes one byte and closes at the end of the statement, so the file is
    // complete before the request is awaited.
    std::ofstream(touch_file()).put('\n');

    const Outcome outcome = finish(request);
    ASSERT_EQ(WEBAUTHN_OK, outcome.code);
    EXPECT_TRUE(pd::WaitUntilGone()) << pd::Describe(pd::Current());
    // verifyAssertion gives an empty string on success, so any message it returns shows up in the
    // failure.
    EXPECT_EQ("", verifyAssertion(credential_.public_key_pem, "localhost", r.client_data,
                                  outcome.authenticator_data, outcome.signature));
}

TEST_F(PromptOnScreen, WrongPinIsAskedAgainWithOneAttemptFewerAndTheRightOneVerifiesTheUser)
{
    setPin(kPin);
    AssertionRequest r;
    r.request.timeout_ms = kRequestTimeoutMs;
    r.request.user_verification = UV_REQUIRED;
    auto request = start(r);

    // setPin with no count leaves 8 attempts, which the detail text reports.
    const pd::Prompt asking = pd::WaitForText("Enter the PIN of your security key", "8 attempts left.");
    ASSERT_TRUE(asking) << pd::Describe(pd::Current());
    ASSERT_TRUE(pd::TypeAndEnter(asking, "000000"));
    const pd::Prompt again =
        pd::WaitForText("Enter the PIN of your security key", "Wrong PIN. 7 attempts left.");
    ASSERT_TRUE(again) << pd::Describe(pd::Current());
    EXPECT_EQ(7, pinRetriesLeft());
    ASSERT_TRUE(pd::TypeAndEnter(again, kPin));

    const Outcome outcome = finish(request);
    ASSERT_EQ(WEBAUTHN_OK, outcome.code);
    // Byte 32 follows the 32-byte RP ID hash and is the flags byte of the authenticator data.
    EXPECT_TRUE(outcome.authenticator_data[32] & kUserVerified);
    EXPECT_EQ("", verifyAssertion(credential_.public_key_pem, "localhost", r.client_data,
                                  outcome.authenticator_data, outcome.signature));
    // Entering the right PIN restores the count from 7 to 8.
    EXPECT_EQ(8, pinRetriesLeft());
    EXPECT_TRUE(pd::WaitUntilGone());
}

TEST_F(PromptOnScreen, EscapeOnThePinQuestionRefusesTheRequest)
{
    setPin(kPin);
    AssertionRequest r;
    r.request.timeout_ms = kRequestTimeoutMs;
    r.request.user_verification = UV_REQUIRED;
    auto request = start(r);
    const pd::Prompt asking = pd::WaitForHeading("Enter the PIN of your security key");
    ASSERT_TRUE(asking) << pd::Describe(pd::Current());
    ASSERT_TRUE(pd::PressEscape(asking));
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, finish(request).code);
    EXPECT_TRUE(pd::WaitUntilGone());
    // Still 8: Escape used up no attempt.
    EXPECT_EQ(8, pinRetriesLeft());
}

TEST_F(PromptOnScreen, LockedKeyIsExplainedUntilTheUserClosesThePrompt)
{
    // Only one attempt is left, so a single wrong PIN locks the key.
    setPin(kPin, 1);
    AssertionRequest r;
    r.request.timeout_ms = kRequestTimeoutMs;
    r.request.user_verification = UV_REQUIRED;
    auto request = start(r);
    const pd::Prompt asking = pd::WaitForText("Enter the PIN of your security key", "1 attempt left.");
    ASSERT_TRUE(asking) << pd::Describe(pd::Current());
    ASSERT_TRUE(pd::TypeAndEnter(asking, "000000"));

    const pd::Prompt locked = pd::WaitForHeading("The security key is locked");
    ASSERT_TRUE(locked) << pd::Describe(pd::Current());
    EXPECT_EQ("Its PIN was entered wrongly too often. The key has to be reset before it can be "
              "used again.",
              locked.detail);
    // wait_for(0ms) checks without blocking that the request is still pending while the
    // explanation is on screen.
    EXPECT_EQ(std::future_status::timeout, request.wait_for(0ms))
        << "the request waits until the user has read why it failed";
    ASSERT_TRUE(pd::ClickClose(locked));
    EXPECT_TRUE(pd::WaitUntilGone()) << pd::Describe(pd::Current());
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, finish(request).code);
    EXPECT_EQ(0, pinRetriesLeft());
}

TEST_F(PromptOnScreen, InsertPromptGoesOnceTheKeyIsPluggedIn)
{
    const std::string unplugged = credential_file_ + ".unplugged";
    // Moving the credential file aside makes the key count as unplugged; renaming it back plugs it
    // in.
    ASSERT_EQ(0, rename(credential_file_.c_str(), unplugged.c_str()));
    AssertionRequest r;
    r.request.timeout_ms = kRequestTimeoutMs;
    auto request = start(r);
    const pd::Prompt prompt = pd::WaitForHeading("Insert your security key");
    ASSERT_TRUE(prompt) << pd::Describe(pd::Current());
    EXPECT_EQ("Plug the key into a USB port of this computer.", prompt.detail);
    ASSERT_EQ(0, rename(unplugged.c_str(), credential_file_.c_str()));
    EXPECT_EQ(WEBAUTHN_OK, finish(request).code);
    EXPECT_TRUE(pd::WaitUntilGone());
}

}  // namespace
