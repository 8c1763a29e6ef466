// The hardware build of libwebauthn.so on a display, on a machine without a
// security key: the real prompt asks for a key, and Cancel ends the request
// as a refused prompt.
#include <gtest/gtest.h>

#include <future>

#include "assertion_request.h"
#include "fido2_key_presence.h"
#include "platform_call.h"
#include "prompt_driver.h"
#include "webauthn_binding.h"

namespace {

namespace pd = prompt_driver;

TEST(Fido2Prompt, WithoutKeyAsksForOneAndCancelRefusesTheRequest)
{
    if (securityKeyPresent())
        GTEST_SKIP() << "a security key is plugged in; this test needs a machine without one";
    ASSERT_TRUE(pd::Connect()) << "no X display";
    ASSERT_EQ(0, webauthn_load());

    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    r.request.timeout_ms = 4 * pd::kPatience.count();  // only Cancel ends it in time
    auto direct = std::async(std::launch::async, [&r] { return platformResult(r); });
    const pd::Prompt prompt = pd::WaitForHeading("Insert your security key");
    ASSERT_TRUE(prompt) << pd::Describe(pd::Current());
    ASSERT_TRUE(pd::ClickCancel(prompt));
    ASSERT_EQ(std::future_status::ready, direct.wait_for(pd::kPatience));
    EXPECT_EQ(hresultText(NTE_USER_CANCELLED), hresultText(direct.get()));
    EXPECT_TRUE(pd::WaitUntilGone());

    auto through_module = std::async(std::launch::async, [&r] {
        AssertionOutput out;
        return r.get(out);
    });
    const pd::Prompt again = pd::WaitForHeading("Insert your security key");
    ASSERT_TRUE(again);
    ASSERT_TRUE(pd::ClickCancel(again));
    ASSERT_EQ(std::future_status::ready, through_module.wait_for(pd::kPatience));
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, through_module.get());
    webauthn_unload();
}

}  // namespace
