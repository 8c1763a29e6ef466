/*
 * Passes the module layer's log records on to the toolkit's logging. The printf-style entry
 * formats into a fixed buffer and hands the text back through the target's string overload. That
 * overload converts the text to a wxString and picks the toolkit log call that matches the level.
 */
#include "logbridge.h"

#include <cstdio>

#include <wx/log.h>
#include <wx/string.h>

namespace veltaris {

void BridgeLogFormatted(halvor::ILogTarget& self, int level, const char* format,
                        va_list args)
{
    // A formatting error (negative length), an empty result or a result that would not fit all
    // replace the record with one error line, so a record is never logged cut short.
    char buffer[kLogPrintBufSize];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length <= 0 || length >= kLogPrintBufSize) {
        self.log(halvor::LOG_ERROR, "log printbuf too small.");
        return;
    }
    self.log(level, std::string(buffer, static_cast<size_t>(length)));
}

void BridgeLogText(int level, const std::string& text)
{
    // The module layer's texts are UTF-8 (the Linux code page); bytes that are
    // not valid UTF-8 are kept as Latin-1 characters rather than dropped.
    wxString message = wxString::FromUTF8(text.data(), text.size());
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8, so empty output from
    // non-empty input triggers a second conversion as Latin-1, which accepts every byte.
    if (message.empty() && !text.empty())
        message = wxString(text.data(), wxConvISO8859_1, text.size());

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
    // Any other level is logged as information only when it is greater than LOG_INFO; the rest are
    // dropped.
    default:
        if (level > halvor::LOG_INFO)
            wxLogInfo("%s", message);
        return;
    }
}

void LogBridge::log(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    BridgeLogFormatted(*this, level, format, args);
    va_end(args);
}

void LogBridge::log(int level, const std::string& text)
{
    BridgeLogText(level, text);
}

} // namespace veltaris
