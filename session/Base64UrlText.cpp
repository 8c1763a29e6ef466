/*
 * Encodes bytes as base64url through base64url_encode, which reads the buffer size from capacity
 * and writes back a size.
 */
#include "Base64UrlText.h"

#include <vector>

#include "base64url.h"
#include "msg_exception.h"

namespace veltaris::session {
namespace {

constexpr size_t kFirstCapacity = 1024;

} // namespace

std::string Base64UrlText(const unsigned char* data, size_t length)
{
    std::vector<char> text(kFirstCapacity);
    size_t capacity = text.size();
    // On success capacity holds the written length, which the returned string takes.
    if (base64url_encode(data, length, text.data(), &capacity) != 0)
    {
        // The buffer is resized to the size the failed call reported and encoding is tried once
        // more; zero or a second failure throws.
        text.assign(capacity, '\0'); // the size the encoder asked for
        if (capacity == 0 || base64url_encode(data, length, text.data(), &capacity) != 0)
            throw msg_exception("Failed to encode data.");
    }
    return std::string(text.data(), capacity);
}

std::string Base64UrlText(const std::vector<unsigned char>& bytes) { return Base64UrlText(bytes.data(), bytes.size()); }

std::string Base64UrlText(const std::string& bytes)
{
    return Base64UrlText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace veltaris::session
