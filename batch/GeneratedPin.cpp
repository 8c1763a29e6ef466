#include "GeneratedPin.h"

#include <mbedtls/entropy_poll.h>

#include "EntryChecks.h"
#include "ProcedureText.h"
#include "msg_exception.h"
#include "secret.h"

namespace veltaris {

namespace {

// Fills `bytes` from the system's source (getrandom or /dev/urandom, the
// system's generator on Windows), as mbed TLS polls it.
void SystemRandom(unsigned char* bytes, size_t count)
{
    size_t filled = 0;
    while (filled < count) {
        size_t got = 0;
        if (mbedtls_platform_entropy_poll(nullptr, bytes + filled, count - filled, &got) != 0 ||
            got == 0)
            throw msg_exception(Tr("The system's random source failed; no PIN was drawn."));
        filled += got;
    }
}

} // namespace

std::string GenerateNumericPin(size_t length)
{
    if (length < kMinimumPinLength || length > kMaximumPinLength)
        throw msg_exception(FormatTr("A drawn PIN must have %zu to %zu digits, not %zu.",
                                     kMinimumPinLength, kMaximumPinLength, length));
    std::string pin;
    pin.reserve(length); // no copy of a part is left behind by a reallocation
    unsigned char byte = 0;
    while (pin.size() < length) {
        SystemRandom(&byte, 1);
        // 250 is the largest multiple of 10 up to 256: the bytes above it are
        // drawn again so that every digit is equally likely.
        if (byte < 250)
            pin += static_cast<char>('0' + byte % 10);
    }
    WipeBytes(&byte, sizeof(byte));
    return pin;
}

} // namespace veltaris
