#include "logbridge.h"

#include <cstdarg>

#include <wx/log.h>
#include <wx/string.h>

#include "LogFormat.h"
#include "utf8text.h"

namespace veltaris {

void LogBridge::log(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    halvor::vLogFormatted(*this, level, format, args);
    va_end(args);
}

void LogBridge::log(int level, const std::string& text)
{
    // The module layer's texts are UTF-8 (the Linux code page); bytes that are
    // not valid UTF-8 are kept as Latin-1 characters rather than dropped.
    const wxString message = FromUtf8(text);

    switch (level) {
    case halvor::LOG_DETAIL:
        wxLogTrace(kCryptoTraceMask, "%s", message);
        return;
    case halvor::LOG_INFO:
        wxLogInfo("%s", message);
        return;
    case halvor::LOG_FAILURE:
        wxLogWarning("%s", message);
        return;
    case halvor::LOG_ERROR:
        wxLogError("%s", message);
        return;
    default:
        if (level > halvor::LOG_INFO)
            wxLogInfo("%s", message);
        return;
    }
}

} // namespace veltaris
