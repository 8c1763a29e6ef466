// Byte codecs and digests shared by the reference server's parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltaris::refserver {

using Bytes = std::vector<std::uint8_t>;

// URL-safe base64 without padding (the WebAuthn wire form).
std::string base64urlEncode(const Bytes& data);
// Strict: only the URL-safe alphabet, no padding, no impossible lengths.
std::optional<Bytes> base64urlDecode(const std::string& text);

// Standard base64 with padding.
std::string base64Encode(const Bytes& data);
std::optional<Bytes> base64Decode(const std::string& text);

Bytes sha256(const Bytes& data);
Bytes sha256(const std::string& text);

Bytes toBytes(const std::string& text);
std::string toText(const Bytes& data);

}  // namespace veltaris::refserver
