#include "secret.h"

#include <utility>

namespace veltaris {

void WipeBytes(void* data, std::size_t size)
{
    // Writes through a volatile pointer are never dropped as dead stores.
    volatile unsigned char* byte = static_cast<volatile unsigned char*>(data);
    while (size-- > 0)
        *byte++ = 0;
}

void WipeString(std::string& text)
{
    // Growing to the capacity keeps the buffer and makes all of it the text's.
    text.resize(text.capacity());
    if (!text.empty())
        WipeBytes(&text[0], text.size());
    text.clear();
}

SecretText::SecretText(std::string&& text) : m_text(std::move(text))
{
    WipeString(text);
}

SecretText::SecretText(SecretText&& other) noexcept : m_text(std::move(other.m_text))
{
    WipeString(other.m_text);
}

SecretText& SecretText::operator=(SecretText&& other) noexcept
{
    if (this != &other) {
        WipeString(m_text);
        m_text = std::move(other.m_text);
        WipeString(other.m_text);
    }
    return *this;
}

SecretText::~SecretText()
{
    WipeString(m_text);
}

} // namespace veltaris
