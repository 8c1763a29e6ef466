#pragma once
// Secrets (PINs) in the program's own memory: wiped once they are no longer
// needed, so that what the process leaves behind (freed memory, a core
// file, a swapped page) does not hold them.
#include <cstddef>
#include <string>

namespace veltaris {

// Overwrites `size` bytes at `data` with zeros; the compiler keeps the
// writes even right before the memory is freed.
void WipeBytes(void* data, std::size_t size);

// Wipes the whole buffer of `text`, also the bytes past its length that an
// earlier, longer value left, and leaves it empty.
void WipeString(std::string& text);

// A secret text, wiped when it is destroyed. It is moved, never copied; the
// text it was made from or moved from is wiped (a short text lives inside
// the string object itself, where a move only copies it). Converts to the
// `const std::string&` that the module calls take.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string&& text);
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText();

    const std::string& Text() const { return m_text; }
    operator const std::string&() const { return m_text; }

private:
    std::string m_text;
};

} // namespace veltaris
