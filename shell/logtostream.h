#pragma once
// The program's one log target: every log record becomes one line
// of the run's log file.
#include <wx/log.h>

class wxFileOutputStream;

class LogToStream : public wxLogInterposer {
public:
    // Takes ownership of `stream`, records the current time as the last write
    // time and installs itself as the active log target. Records are never
    // passed on to the target that was active before.
    explicit LogToStream(wxFileOutputStream* stream);
    // Flushes, closes and deletes the stream.
    ~LogToStream() override;

    // The line that DoLogRecord writes for a record made at `timestampMS`
    // (UTC milliseconds since 1970) by thread `threadId`, `elapsedMS`
    // milliseconds after the previous line was written:
    // "%H:%M:%S:" (local time), "%lu T:%lu " (elapsed, thread id), the
    // level's tag ("(E): ", "(W): ", "(M): ", "(I): ", "(D): ", "(T): " for the
    // levels error, warning, message, info, debug, trace; none for the others)
    // and the text.
    static wxString FormatLine(wxLogLevel level, const wxString& text,
                               wxLongLong_t timestampMS, unsigned long elapsedMS,
                               unsigned long threadId);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg,
                     const wxLogRecordInfo& info) override;
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override;
    void DoLogText(const wxString& msg) override;

private:
    wxFileOutputStream* m_stream;
    wxLongLong_t m_lastWriteMS;
};
