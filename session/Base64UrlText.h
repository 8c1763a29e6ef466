#pragma once
// Bytes as base64url text without padding, through the assertion module's
// encoder.
#include <cstddef>
#include <string>
#include <vector>

namespace veltaris::session {

// Tries a 1024-character buffer first, then one of the size the encoder
// reports; throws msg_exception "Failed to encode data." when that fails too.
std::string Base64UrlText(const unsigned char* data, size_t length);
std::string Base64UrlText(const std::vector<unsigned char>& bytes);
std::string Base64UrlText(const std::string& bytes);

} // namespace veltaris::session
