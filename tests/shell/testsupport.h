#pragma once
// Helpers of the shell's unit tests: temporary directories, files, a log
// target that records what reaches it.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <wx/log.h>
#include <wx/utils.h>

#include "temp_dir.h"

namespace testsupport {

// A fresh directory under $TMPDIR, removed with everything in it at the end.
using veltaris_test::TempDir;

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The system's line end in text files the program writes (its log).
#ifdef _WIN32
inline const std::string kLineEnd = "\r\n";
#else
inline const std::string kLineEnd = "\n";
#endif

// The lines of a file without their ends; a line that does not end with the
// system's line end keeps what it has (a stray CR shows).
inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (kLineEnd.size() == 2 && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Sets an environment variable for the life of the object (unset: nullptr).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = std::make_pair(true, std::string(old));
        if (value)
            wxSetEnv(name, value);
        else
            wxUnsetEnv(name);
    }
    ~ScopedEnv()
    {
        if (m_old.first)
            wxSetEnv(m_name, m_old.second);
        else
            wxUnsetEnv(m_name);
    }

private:
    std::string m_name;
    std::pair<bool, std::string> m_old{false, {}};
};

// Records every log record; installed for the life of the object.
class RecordingLog : public wxLog {
public:
    struct Record {
        wxLogLevel level;
        std::string text;
    };
    RecordingLog() { m_previous = wxLog::SetActiveTarget(this); }
    ~RecordingLog() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<Record> records;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        records.push_back({level, std::string(msg.utf8_str())});
    }

private:
    wxLog* m_previous = nullptr;
};

} // namespace testsupport
