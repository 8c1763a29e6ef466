/*
 * Reads and writes the report of a list enrollment as CSV. BatchReport keeps one row per address
 * in first-seen order, and Text writes the header followed by one line per row. ParseReport
 * rebuilds a report through Put, so a later row for an address replaces the earlier one. Fields
 * are read back through ReadGuardedCsvField. Every local buffer that held report text or fields,
 * which may include drawn PINs, is wiped after use.
 */
#include "BatchReport.h"

#include <ctime>
#include <fstream>
#include <iterator>

#include "CsvText.h"
#include "ProcedureText.h"
#include "ReportFile.h"
#include "msg_exception.h"
#include "secret.h"

namespace veltaris {

namespace {

// The reverse lookup in ResultFrom only recognises results listed here, so a new enum value has to
// be added here as well.
const BatchResult kResults[] = {BatchResult::EnrolledAndVerified, BatchResult::Failed,
                                BatchResult::Skipped};

std::optional<BatchResult> ResultFrom(const std::string& text)
{
    for (const BatchResult result : kResults)
        if (text == ResultText(result))
            return result;
    return std::nullopt;
}

std::vector<std::string> Fields(const ReportRow& row)
{
    // The order must match ReportColumns, because ParseReport checks the header against it and
    // RowFrom reads fields by position.
    return {row.email,    row.moduleSerial,       row.certificateSerial,
            row.notAfter, ResultText(row.result), row.failure,
            row.time,     row.generatedPin};
}

ReportRow RowFrom(const CsvRecord& record)
{
    // Called only with records of exactly eight fields. Each field is unguarded, and f[4] must be
    // one of the result texts.
    std::vector<std::string> f;
    for (const std::string& field : record.fields)
        f.push_back(ReadGuardedCsvField(field));
    const std::optional<BatchResult> result = ResultFrom(f[4]);
    if (!result)
        throw msg_exception(
            FormatTr("Line %zu of the report: unknown result \"%s\".", record.line, f[4].c_str()));
    ReportRow row;
    row.email = f[0];
    row.moduleSerial = f[1];
    row.certificateSerial = f[2];
    row.notAfter = f[3];
    row.result = *result;
    row.failure = f[5];
    row.time = f[6];
    row.generatedPin = f[7];
    // The temporary copies are wiped, since f[7] may hold a drawn PIN.
    for (std::string& field : f)
        WipeString(field);
    return row;
}

} // namespace

ReportRow::~ReportRow()
{
    WipeString(generatedPin);
}

const char* ResultText(BatchResult result)
{
    switch (result) {
    case BatchResult::EnrolledAndVerified: return "enrolled and verified";
    case BatchResult::Failed: return "failed";
    case BatchResult::Skipped: return "skipped";
    }
    // Reached only for a value outside the enum, which then reads back as Failed.
    return "failed";
}

std::vector<std::string> ReportColumns()
{
    return {"email",   "module_serial", "certificate_serial", "not_after", "result",
            "failure", "time",          "generated_pin"};
}

const ReportRow* BatchReport::Find(const std::string& email) const
{
    // Returns the first match; Put keeps at most one row per address.
    for (const ReportRow& row : m_rows)
        if (row.email == email)
            return &row;
    return nullptr;
}

void BatchReport::Put(const ReportRow& row)
{
    // An existing row is overwritten in place, so putting the same address twice leaves one row at
    // its first position holding the newer values.
    for (ReportRow& existing : m_rows)
        if (existing.email == row.email) {
            existing = row;
            return;
        }
    m_rows.push_back(row);
}

std::string BatchReport::Text() const
{
    std::string text = CsvLine(ReportColumns());
    for (const ReportRow& row : m_rows)
        text += CsvLine(Fields(row));
    return text;
}

BatchReport ParseReport(const std::string& text)
{
    const std::vector<CsvRecord> records = ParseCsv(text);
    // The header must match the column names exactly: no trimming, no case folding.
    if (records.empty() || records[0].fields != ReportColumns())
        throw msg_exception(Tr("The file is not a report of a list enrollment: its first line "
                               "does not name the report's columns."));
    BatchReport report;
    for (size_t i = 1; i < records.size(); ++i) {
        // A single empty field is an empty line, such as the one after a final newline, and is
        // skipped.
        if (records[i].fields.size() == 1 && records[i].fields[0].empty())
            continue;
        // Any other field count is refused before RowFrom indexes f[0] to f[7].
        if (records[i].fields.size() != ReportColumns().size())
            throw msg_exception(FormatTr("Line %zu of the report: %zu fields where the report "
                                         "has %zu.",
                                         records[i].line, records[i].fields.size(),
                                         ReportColumns().size()));
        report.Put(RowFrom(records[i]));
    }
    return report;
}

std::optional<BatchReport> ReadReportFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file means there is no earlier report and is not an error; a read error after
    // opening throws.
    if (!in.is_open())
        return std::nullopt;
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad())
        throw msg_exception(FormatTr("The report %s could not be read.", path.c_str()));
    struct Wipe {
        std::string& text;
        ~Wipe() { WipeString(text); }
    } wipe{text};
    // The guard clears the loaded text whether ParseReport returns or throws.
    return ParseReport(text);
}

std::string WriteReportFile(const std::string& path, const BatchReport& report)
{
    std::string text = report.Text();
    const std::string problem = ReplaceFilePrivately(path, text);
    // The text is wiped whether or not the write succeeded.
    WipeString(text);
    return problem;
}

std::string DefaultReportPath(const std::string& listPath)
{
    const size_t slash = listPath.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = listPath.rfind('.');
    // The extension is dropped only when the last dot lies inside the file name and not at its
    // start. "/d/users.csv" gives "/d/users-report.csv", "/d.x/list" gives "/d.x/list-report.csv"
    // and ".list" gives ".list-report.csv".
    const size_t stemEnd = dot == std::string::npos || dot <= nameStart ? listPath.size() : dot;
    return listPath.substr(0, stemEnd) + "-report.csv";
}

std::string ReportTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    // The Windows and POSIX calls take the same arguments in opposite order.
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    // The UTC text "YYYY-MM-DDTHH:MM:SSZ" is 20 characters plus the terminator, well inside the
    // 32-byte buffer.
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace veltaris
