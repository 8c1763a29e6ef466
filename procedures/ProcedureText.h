#pragma once
// The procedures' user texts: looked up in the program's translations and
// formatted printf-style, as UTF-8.
#include <functional>
#include <string>

namespace veltaris {

// Looks a text up in the translations (the text itself when none is set).
std::string Tr(const char* text);
// Sets the translation lookup (at start-up, before any procedure runs).
void SetTextTranslator(std::function<std::string(const char*)> translator);

// printf-style formatting into a UTF-8 text.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// FormatText on a translated format.
template <typename... Args> std::string FormatTr(const char* format, Args... args)
{
    return FormatText(Tr(format).c_str(), args...);
}

} // namespace veltaris
