// What the hardware build answers for each libfido2 result of a get-assertion.
#include <gtest/gtest.h>

#include <fido.h>

#include <set>

extern "C" {
#include "fido2_result.h"
}

namespace {

// Each row pairs a libfido2 error and the timed_out flag passed to fido2_result with the HRESULT
// expected. In this table only FIDO_ERR_RX changes with the flag: a read failure at the time-out
// counts as a time-out, and one before it counts as E_FAIL.
TEST(Fido2Result, EachLibfido2ResultMapsToItsPlatformResult)
{
    struct Case {
        const char *name;
        int fido_error;
        int timed_out;
        HRESULT expected;
    } cases[] = {
        {"ok", FIDO_OK, 0, S_OK},
        {"no credentials", FIDO_ERR_NO_CREDENTIALS, 0, NTE_NOT_FOUND},
        {"PIN required", FIDO_ERR_PIN_REQUIRED, 0, E_WEBAUTHN_UV_UNAVAILABLE},
        {"PIN not set", FIDO_ERR_PIN_NOT_SET, 0, E_WEBAUTHN_UV_UNAVAILABLE},
        {"uv option unsupported", FIDO_ERR_UNSUPPORTED_OPTION, 0, E_WEBAUTHN_UV_UNAVAILABLE},
        {"built-in uv blocked", FIDO_ERR_UV_BLOCKED, 0, E_WEBAUTHN_UV_UNAVAILABLE},
        {"built-in uv failed", FIDO_ERR_UV_INVALID, 0, E_WEBAUTHN_UV_UNAVAILABLE},
        {"PIN invalid", FIDO_ERR_PIN_INVALID, 0, E_WEBAUTHN_PIN_INVALID},
        {"PIN auth blocked", FIDO_ERR_PIN_AUTH_BLOCKED, 0, E_WEBAUTHN_PIN_AUTH_BLOCKED},
        {"PIN blocked", FIDO_ERR_PIN_BLOCKED, 0, E_WEBAUTHN_PIN_BLOCKED},
        {"action time-out", FIDO_ERR_ACTION_TIMEOUT, 0, E_WEBAUTHN_TIMEOUT},
        {"user action time-out", FIDO_ERR_USER_ACTION_TIMEOUT, 0, E_WEBAUTHN_TIMEOUT},
        {"read gave up at the time-out", FIDO_ERR_RX, 1, E_WEBAUTHN_TIMEOUT},
        {"read failed before the time-out", FIDO_ERR_RX, 0, E_FAIL},
        {"cancelled", FIDO_ERR_KEEPALIVE_CANCEL, 0, NTE_USER_CANCELLED},
        {"denied", FIDO_ERR_OPERATION_DENIED, 0, NTE_USER_CANCELLED},
        {"not allowed", FIDO_ERR_NOT_ALLOWED, 0, NTE_USER_CANCELLED},
        {"write failed", FIDO_ERR_TX, 0, E_FAIL},
        {"internal", FIDO_ERR_INTERNAL, 0, E_FAIL},
    };
    // Both sides are compared as unsigned 32-bit values, so a mismatch is not printed as a
    // negative number.
    for (const Case &c : cases)
        EXPECT_EQ(static_cast<uint32_t>(c.expected),
                  static_cast<uint32_t>(fido2_result(c.fido_error, c.timed_out)))
            << c.name;
}

// The request flow tells the PIN situations apart by these results alone.
TEST(Fido2Result, EveryPlatformResultIsADistinctFailure)
{
    // Every failure the table above can produce, plus NTE_DEVICE_NOT_FOUND, the result the
    // platform library gives when no key is present.
    const HRESULT failures[] = {E_FAIL,
                                NTE_NOT_FOUND,
                                NTE_DEVICE_NOT_FOUND,
                                NTE_USER_CANCELLED,
                                E_WEBAUTHN_TIMEOUT,
                                E_WEBAUTHN_UV_UNAVAILABLE,
                                E_WEBAUTHN_PIN_INVALID,
                                E_WEBAUTHN_PIN_AUTH_BLOCKED,
                                E_WEBAUTHN_PIN_BLOCKED};
    std::set<HRESULT> distinct;
    for (HRESULT hr : failures) {
        // HRESULT is a signed 32-bit type, so a set severity bit makes the value negative.
        EXPECT_LT(hr, 0) << "a failure HRESULT has its top bit set";
        distinct.insert(hr);
    }
    // If any two constants shared a value, the set would hold fewer entries than the array, for
    // example 8 instead of 9.
    EXPECT_EQ(sizeof failures / sizeof failures[0], distinct.size());
}

}  // namespace
