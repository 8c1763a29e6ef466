#pragma once
// The checks that the main window makes on a typed address and PIN, for
// values that come from elsewhere (a list of users).
#include <cstddef>
#include <string>

namespace veltaris {

// The PIN lengths that the window's PIN field allows, in characters.
constexpr size_t kMinimumPinLength = 6;
constexpr size_t kMaximumPinLength = 32;
// The shortest address that the window accepts.
constexpr size_t kMinimumEmailLength = 5;

// Characters (Unicode code points) in UTF-8 text.
size_t CharacterCount(const std::string& utf8);
// True when `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text);

// Empty when the PIN passes as a typed one would, else the window's text for
// why not.
std::string PinProblem(const std::string& pin);
// Empty when the address passes as a typed one would, else the window's text.
std::string EmailProblem(const std::string& email);

} // namespace veltaris
