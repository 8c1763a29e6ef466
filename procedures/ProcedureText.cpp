/*
 * Holds one process-wide translation function and formats printf-style texts; Tr returns the
 * untranslated text while no translator is set.
 */
#include "ProcedureText.h"

#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

namespace veltaris {

namespace {

std::function<std::string(const char*)>& Translator()
{
    // A function-local static exists from its first use; SetTextTranslator assigns it without
    // locking, hence the rule to set it before procedures run.
    static std::function<std::string(const char*)> translator;
    return translator;
}

} // namespace

std::string Tr(const char* text)
{
    const auto& translator = Translator();
    return translator ? translator(text) : std::string(text);
}

void SetTextTranslator(std::function<std::string(const char*)> translator)
{
    Translator() = std::move(translator);
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // vsnprintf consumes a va_list, so the measuring pass uses a copy and the writing pass the
    // original.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    // Zero or a negative length (a formatting error) gives an empty text.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

} // namespace veltaris
