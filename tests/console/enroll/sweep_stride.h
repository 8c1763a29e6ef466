#pragma once
// How much of a fault sweep runs: every case (1, the default), or every Nth
// case when VELTARIS_SWEEP_STRIDE is N. The sanitizer build runs a sample,
// so that the suite stays within its time.
#include <cstdlib>

namespace enroll_test {

inline size_t SweepStride()
{
    const char* text = std::getenv("VELTARIS_SWEEP_STRIDE");
    const long stride = text ? std::strtol(text, nullptr, 10) : 1;
    return stride > 1 ? static_cast<size_t>(stride) : 1;
}

} // namespace enroll_test
