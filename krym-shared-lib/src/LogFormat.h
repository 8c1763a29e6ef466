#pragma once
// The formatted `log` of halvor::ILogTarget, written once for every
// implementation: format, then hand the text to the plain `log`.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ILogTarget.h"

namespace halvor {

// Room for one formatted text, terminating NUL included.
enum { LOG_PRINTBUF_SIZE = 2048 };

// Formats with vsnprintf semantics into LOG_PRINTBUF_SIZE characters. A text
// of 1 to LOG_PRINTBUF_SIZE - 1 characters goes to the target's plain `log`
// at `level`; an empty one, a failed one or a longer one is replaced by
// "log printbuf too small." through the target's formatted `log` at
// LOG_ERROR.
inline void vLogFormatted(ILogTarget& target, int level, const char* format, va_list args)
{
    char buffer[LOG_PRINTBUF_SIZE];
    const int length = vsnprintf(buffer, sizeof(buffer), format, args);
    if (length <= 0 || length >= LOG_PRINTBUF_SIZE) {
        target.log(LOG_ERROR, "log printbuf too small.");
        return;
    }
    target.log(level, std::string(buffer, static_cast<size_t>(length)));
}

} // namespace halvor
