/*
 * Writes each wx log record as one line to a file stream that it owns. DoLogRecord measures the
 * milliseconds since the previous line, builds the line with FormatLine and passes it through
 * DoLogTextAtLevel to DoLogText, which writes, flushes and syncs it at once. The last write time
 * is state shared across calls: the constructor sets it and each record updates it after writing.
 */
#include "logtostream.h"

#include <wx/datetime.h>
#include <wx/time.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

namespace {

const char* LevelTag(wxLogLevel level)
{
    switch (level) {
    case wxLOG_Error:   return "(E): ";
    case wxLOG_Warning: return "(W): ";
    case wxLOG_Message: return "(M): ";
    case wxLOG_Info:    return "(I): ";
    case wxLOG_Debug:   return "(D): ";
    case wxLOG_Trace:   return "(T): ";
    default:            return "";
    }
}

// Milliseconds since 1970 in local time, as the last write time is kept.
wxLongLong_t LocalNowMS()
{
    return wxGetLocalTimeMillis().GetValue();
}

} // namespace

LogToStream::LogToStream(wxFileOutputStream* stream)
    : m_stream(stream), m_lastWriteMS(LocalNowMS())
{
    // Without this, every record would also go to the target that was active before.
    PassMessages(false);
}

LogToStream::~LogToStream()
{
    if (m_stream && m_stream->IsOk()) {
        m_stream->Sync();
        m_stream->Close();
    }
    delete m_stream;
}

wxString LogToStream::FormatLine(wxLogLevel level, const wxString& text,
                                 wxLongLong_t timestampMS, unsigned long elapsedMS,
                                 unsigned long threadId)
{
    wxString line = wxDateTime(wxLongLong(timestampMS)).Format("%H:%M:%S:");
    line += wxString::Format("%lu T:%lu ", elapsedMS, threadId);
    line += LevelTag(level);
    line += text;
    return line;
}

void LogToStream::DoLogRecord(wxLogLevel level, const wxString& msg,
                              const wxLogRecordInfo& info)
{
    const wxLongLong_t now = LocalNowMS();
    // The unsigned subtraction cannot go negative if the clock is set back; it wraps instead. For
    // example, now 1000 and last 1500 give 4294966796.
    const auto elapsed = static_cast<uint32_t>(static_cast<uint64_t>(now) -
                                               static_cast<uint64_t>(m_lastWriteMS));
    DoLogTextAtLevel(level, FormatLine(level, msg, info.timestampMS, elapsed,
                                       static_cast<unsigned long>(info.threadId)));
    m_lastWriteMS = now;
}

void LogToStream::DoLogTextAtLevel(wxLogLevel, const wxString& msg)
{
    DoLogText(msg);
}

void LogToStream::DoLogText(const wxString& msg)
{
    // A log file that could not be created loses its records.
    if (!m_stream || !m_stream->IsOk())
        return;
    wxTextOutputStream text(*m_stream, wxEOL_NATIVE, wxConvAuto());
    text << msg << endl;
    text.Flush();
    // Each line is synced on its own, so a crash loses no line that was already logged.
    m_stream->Sync();
}
