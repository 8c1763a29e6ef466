#pragma once
// PINs drawn for users whose list gives none.
#include <cstddef>
#include <string>

namespace veltaris {

// The length of a drawn PIN when the settings name none.
constexpr size_t kDefaultGeneratedPinLength = 8;

// A PIN of `length` decimal digits, each drawn uniformly from the operating
// system's random source. Throws msg_exception when the source fails or the
// length is one that a typed PIN could not have.
std::string GenerateNumericPin(size_t length);

} // namespace veltaris
