#pragma once
// Records every toolkit log record with its level and function name; installed
// for the life of the object.
#include <string>
#include <vector>

#include <wx/log.h>

namespace session_test {

struct CapturedRecord
{
    wxLogLevel level;
    std::string text;
    std::string function;
};

class RecordingLog : public wxLog
{
public:
    RecordingLog() { m_previous = wxLog::SetActiveTarget(this); }
    ~RecordingLog() override { wxLog::SetActiveTarget(m_previous); }
    RecordingLog(const RecordingLog&) = delete;
    RecordingLog& operator=(const RecordingLog&) = delete;

    std::vector<CapturedRecord> records; // since the last Clear()
    std::vector<CapturedRecord> all;     // since the start

    void Clear() { records.clear(); }

    // The records whose text starts with `prefix`.
    std::vector<CapturedRecord> Starting(const std::string& prefix) const
    {
        std::vector<CapturedRecord> found;
        for (const CapturedRecord& record : records)
            if (record.text.compare(0, prefix.size(), prefix) == 0)
                found.push_back(record);
        return found;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override
    {
        records.push_back({level, std::string(message.utf8_str()), info.func ? info.func : ""});
        all.push_back(records.back());
    }

private:
    wxLog* m_previous = nullptr;
};

} // namespace session_test
