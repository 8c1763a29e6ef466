/*
 * Turns comma-separated text into records and records back into text. CsvParser moves one position
 * through the text: Records calls Record until the text is used up, Record calls Field for each
 * field and EndOfLine at the record's end, and QuotedField reads a quoted field while still
 * counting its line breaks. CsvLine joins fields into one CR LF line, quoting only what needs it
 * and putting an apostrophe before any field a spreadsheet would treat as a formula.
 * ReadGuardedCsvField takes that apostrophe off again.
 */
#include "CsvText.h"

#include "ProcedureText.h"
#include "msg_exception.h"

namespace veltaris {

namespace {

bool StartsLikeFormula(const std::string& field)
{
    // Only the first character counts, so "-5" and "=A1" are guarded while "a=b" is not. An empty
    // field is never guarded.
    return !field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos;
}

// Reads records one character at a time; `line` counts the line breaks seen.
class CsvParser {
public:
    explicit CsvParser(const std::string& text) : m_text(text) {}

    std::vector<CsvRecord> Records()
    {
        std::vector<CsvRecord> records;
        // Text that ends in a line break gives no empty last record, because the position then
        // equals the size: "a,b\r\n" gives one record. A blank line in the middle gives a record
        // with one empty field.
        while (m_pos < m_text.size())
            records.push_back(Record());
        return records;
    }

private:
    CsvRecord Record()
    {
        CsvRecord record;
        record.line = m_line;
        for (;;) {
            bool quoted = false;
            // Each comma adds a field, so "a,,b" gives three fields with an empty middle one, and
            // "a," at the end of the text gives "a" and "".
            record.fields.push_back(Field(quoted));
            record.quoted.push_back(quoted);
            if (m_pos >= m_text.size())
                return record;
            const char c = m_text[m_pos++];
            if (c == ',')
                continue;
            // Field stops only at a comma, CR or LF, so here c is CR or LF.
            EndOfLine(c);
            return record;
        }
    }

    // Consumes the line end that starts with `c` (LF, or CR LF, or a lone CR).
    void EndOfLine(char c)
    {
        // CR LF is counted as one line break, and a lone CR as one as well.
        if (c == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n')
            ++m_pos;
        ++m_line;
    }

    std::string Field(bool& quoted)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == '"') {
            quoted = true;
            return QuotedField();
        }
        const size_t start = m_pos;
        // A quote inside an unquoted field is kept as an ordinary character.
        while (m_pos < m_text.size() && m_text[m_pos] != ',' && m_text[m_pos] != '\n' &&
               m_text[m_pos] != '\r')
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

    std::string QuotedField()
    {
        // Kept so that an unclosed quote is reported at the line where its field began, not at the
        // end of the text.
        const size_t startLine = m_line;
        std::string field;
        ++m_pos; // the opening quote
        for (;;) {
            if (m_pos >= m_text.size())
                throw msg_exception(FormatTr("Line %zu: a quoted field is not closed.", startLine));
            const char c = m_text[m_pos++];
            if (c == '"') {
                // Two quotes in a row stand for one quote inside the field.
                if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                    field += '"';
                    ++m_pos;
                    continue;
                }
                break;
            }
            // Line breaks inside a quoted field still advance the count, so the records after it
            // keep their true line numbers. CR LF is counted once, at its LF.
            if (c == '\n' || (c == '\r' && (m_pos >= m_text.size() || m_text[m_pos] != '\n')))
                ++m_line;
            field += c;
        }
        // Text after the closing quote belongs to the same field.
        while (m_pos < m_text.size() && m_text[m_pos] != ',' && m_text[m_pos] != '\n' &&
               m_text[m_pos] != '\r')
            field += m_text[m_pos++];
        return field;
    }

    const std::string& m_text;
    size_t m_pos = 0;
    size_t m_line = 1;
};

std::string QuotedIfNeeded(const std::string& field)
{
    // For example, a"b becomes "a""b", while plain text is returned as it is.
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::vector<CsvRecord> ParseCsv(const std::string& text)
{
    return CsvParser(text).Records();
}

std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const std::string& field = fields[i];
        // The guard comes before quoting: =1,2 becomes '=1,2 and is then quoted because it holds a
        // comma.
        line += QuotedIfNeeded(StartsLikeFormula(field) ? "'" + field : field);
    }
    return line + "\r\n";
}

std::string ReadGuardedCsvField(const std::string& field)
{
    // Requiring more than one character keeps a lone apostrophe as it is.
    if (field.size() > 1 && field[0] == '\'' && StartsLikeFormula(field.substr(1)))
        return field.substr(1);
    return field;
}

} // namespace veltaris
