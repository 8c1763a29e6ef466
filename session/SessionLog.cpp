/*
 * Routes session log records through the toolkit's logger at error, warning or message level, with
 * the caller's function name.
 */
#include "SessionLog.h"

#include <wx/log.h>

#include "QuotedText.h"

namespace veltaris::session {
namespace {

void LogAt(wxLogLevel level, const char* function, const std::string& text)
{
    // Disabled levels skip the conversion.
    if (!wxLog::IsLevelEnabled(level, wxLOG_COMPONENT))
        return;
    wxString record = wxString::FromUTF8(text);
    // An empty result from non-empty text means it was not valid UTF-8, so the escaped ASCII form
    // is logged instead.
    if (record.empty() && !text.empty())
        record = wxString::FromAscii(PrintableAscii(text).c_str()); // not UTF-8: keep what can be shown
    wxLogger(level, __FILE__, __LINE__, function, wxLOG_COMPONENT).Log("%s", record);
}

} // namespace

void LogError(const char* function, const std::string& text) { LogAt(wxLOG_Error, function, text); }
void LogWarning(const char* function, const std::string& text) { LogAt(wxLOG_Warning, function, text); }
void LogMessage(const char* function, const std::string& text) { LogAt(wxLOG_Message, function, text); }

} // namespace veltaris::session
