#include "EntryChecks.h"

#include "ProcedureText.h"

namespace veltaris {

namespace {

// The length of the UTF-8 sequence that starts with `lead`, 0 when no
// sequence starts with it.
size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the sequence at `s` of `length` bytes is a well-formed one (no
// overlong form, no surrogate, nothing above U+10FFFF).
bool SequenceValid(const unsigned char* s, size_t length)
{
    for (size_t i = 1; i < length; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return false;
    if (length == 3)
        return !(s[0] == 0xE0 && s[1] < 0xA0) && !(s[0] == 0xED && s[1] >= 0xA0);
    if (length == 4)
        return !(s[0] == 0xF0 && s[1] < 0x90) && !(s[0] == 0xF4 && s[1] >= 0x90);
    return true;
}

} // namespace

bool IsUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = SequenceLength(s[i]);
        if (length == 0 || i + length > text.size() || !SequenceValid(s + i, length))
            return false;
        i += length;
    }
    return true;
}

size_t CharacterCount(const std::string& utf8)
{
    size_t count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string PinProblem(const std::string& pin)
{
    const size_t length = CharacterCount(pin);
    if (length < kMinimumPinLength)
        return Tr("The minimum PIN length is 6 characters.");
    if (length > kMaximumPinLength)
        return Tr("The maximum PIN length is 32 characters.");
    return {};
}

std::string EmailProblem(const std::string& email)
{
    if (CharacterCount(email) < kMinimumEmailLength)
        return Tr("Invalid user email address.");
    return {};
}

} // namespace veltaris
