#pragma once
// The report of a list enrollment: one row per user that was attempted, kept
// in a CSV file readable only by its owner and replaced as a whole (new file,
// flushed to the disk, renamed over the old one) each time it changes, so
// that a program that ends at any moment leaves the previous or the new
// report. It is the one place where a drawn PIN is written down.
#include <optional>
#include <string>
#include <vector>

namespace veltaris {

enum class BatchResult {
    EnrolledAndVerified,
    Failed,
    Skipped,
};

// The result as the report's result column writes it.
const char* ResultText(BatchResult result);

struct ReportRow {
    std::string email;
    std::string moduleSerial;
    std::string certificateSerial;
    std::string notAfter; // "YYYY-MM-DDTHH:MM:SSZ"
    BatchResult result = BatchResult::Failed;
    std::string failure;      // why it failed or was skipped
    std::string time;         // when the row was written, "YYYY-MM-DDTHH:MM:SSZ"
    std::string generatedPin; // only a PIN that the program drew

    ~ReportRow();
};

// The report's first line.
std::vector<std::string> ReportColumns();

// The rows of a report in order; one row per address, a later row for the
// same address replaces the earlier one in its place.
class BatchReport {
public:
    const std::vector<ReportRow>& Rows() const { return m_rows; }
    const ReportRow* Find(const std::string& email) const;
    void Put(const ReportRow& row);
    // The report as CSV text (the header and one line per row).
    std::string Text() const;

private:
    std::vector<ReportRow> m_rows;
};

// Writes the report to `path`: a new file in the same directory with mode
// 0600, flushed to the disk, renamed over `path`, then the directory flushed.
// Empty on success, else why it failed (the file at `path` is then as it was).
std::string WriteReportFile(const std::string& path, const BatchReport& report);

// The report at `path`; nothing when there is no file. A file that is not
// such a report throws msg_exception.
std::optional<BatchReport> ReadReportFile(const std::string& path);
// The same for a report's text.
BatchReport ParseReport(const std::string& text);

// The report's place unless the administrator chooses another: beside the
// list, named after it ("users.csv" gives "users-report.csv").
std::string DefaultReportPath(const std::string& listPath);

// The current time as the report writes it.
std::string ReportTimeNow();

} // namespace veltaris
