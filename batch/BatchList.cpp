/*
 * Turns the text of a user list into BatchUser values. It strips a leading byte-order mark, checks
 * that the text is UTF-8, splits it into CSV records, reads the first record as the column header,
 * and checks each later non-blank record before turning it into a user. Every fault is thrown as
 * msg_exception, mostly through FailAt with a line number, so the first fault ends the whole
 * parse. ReadBatchList loads the file and wipes its text on the way out because it can hold PINs;
 * each BatchUser wipes its own PIN when destroyed.
 */
#include "BatchList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "CsvText.h"
#include "EntryChecks.h"
#include "ProcedureText.h"
#include "msg_exception.h"
#include "secret.h"

namespace veltaris {

// Every copy wipes its own PIN on destruction, including the copies left behind when a vector
// grows.
BatchUser::~BatchUser()
{
    WipeString(pin);
}

namespace {

const char* const kColumnsHint = "the first line names the columns: email, and optionally pin";

// Strips spaces and tabs at both ends, and text of blanks only gives empty. For "  a b " the first
// non-blank is at 2 and the last at 4, so substr(2, 3) gives "a b".
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Each char goes through unsigned char so that bytes above 127 stay a valid argument for
// std::tolower.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every list fault goes through here so that its text names the line, and it always throws.
[[noreturn]] void FailAt(size_t line, const std::string& why)
{
    throw msg_exception(FormatTr("Line %zu of the list: %s", line, why.c_str()));
}

// Where the columns are in each row.
struct Columns {
    // The number of header fields, which every row must match.
    size_t count = 0;
    size_t email = 0;
    // Empty when the header has no pin column.
    std::optional<size_t> pin;
};

Columns ReadHeader(const CsvRecord& header)
{
    Columns columns;
    columns.count = header.fields.size();
    std::optional<size_t> email;
    for (size_t i = 0; i < header.fields.size(); ++i) {
        const std::string name = Lower(Trimmed(header.fields[i]));
        // The slot is picked before the name is checked; for an unknown name it points at pin but
        // is never written, because FailAt throws first.
        std::optional<size_t>& slot = name == "email" ? email : columns.pin;
        // The unknown name is not repeated: a list without its header line
        // would show a PIN here.
        if (name != "email" && name != "pin")
            FailAt(header.line, FormatTr("column %zu is neither email nor pin (%s).", i + 1,
                                         Tr(kColumnsHint).c_str()));
        // A slot already set means the name came twice, so "email,Email" fails on its second
        // column.
        if (slot)
            FailAt(header.line, FormatTr("the column %s is named twice.", name.c_str()));
        slot = i;
    }
    // A header with only a pin column ends here.
    if (!email)
        FailAt(header.line, FormatTr("there is no email column (%s).", Tr(kColumnsHint).c_str()));
    columns.email = *email;
    return columns;
}

std::string Value(const CsvRecord& record, size_t column)
{
    // Quoted values keep their blanks; unquoted values are trimmed.
    return record.quoted[column] ? record.fields[column] : Trimmed(record.fields[column]);
}

bool Blank(const CsvRecord& record)
{
    // A record counts as blank when every value is empty after trimming, so a line " , " is
    // skipped like an empty line.
    for (size_t i = 0; i < record.fields.size(); ++i)
        if (!Value(record, i).empty())
            return false;
    return true;
}

BatchUser ReadUser(const CsvRecord& record, const Columns& columns)
{
    // The field count is checked first so that the email and pin indexes taken from the header are
    // in range.
    if (record.fields.size() != columns.count)
        FailAt(record.line, FormatTr("%zu fields where the first line names %zu.",
                                     record.fields.size(), columns.count));
    BatchUser user;
    user.line = record.line;
    user.email = Value(record, columns.email);
    std::string problem = EmailProblem(user.email);
    // The PIN is read only when the address passes. An empty PIN is allowed and means one is drawn
    // for the user.
    if (problem.empty() && columns.pin) {
        user.pin = Value(record, *columns.pin);
        if (!user.pin.empty())
            problem = PinProblem(user.pin);
    }
    if (!problem.empty())
        FailAt(record.line, problem);
    return user;
}

std::vector<BatchUser> ReadUsers(const std::vector<CsvRecord>& records)
{
    if (records.empty())
        throw msg_exception(FormatTr("The list is empty: %s.", Tr(kColumnsHint).c_str()));
    const Columns columns = ReadHeader(records[0]);
    std::vector<BatchUser> users;
    // Maps each address to the first line it appears on. emplace keeps that entry, so a repeat
    // reports the earlier line. Addresses are compared byte for byte, so spellings that differ in
    // case count as different.
    std::map<std::string, size_t> lineOf;
    // Starts at 1 because record 0 is the header.
    for (size_t i = 1; i < records.size(); ++i) {
        if (Blank(records[i]))
            continue;
        BatchUser user = ReadUser(records[i], columns);
        const auto [at, added] = lineOf.emplace(user.email, user.line);
        if (!added)
            FailAt(user.line, FormatTr("the address %s is already on line %zu.", user.email.c_str(),
                                       at->second));
        users.push_back(std::move(user));
    }
    // A list with only a header, or with only blank rows after it, is refused.
    if (users.empty())
        throw msg_exception(Tr("The list names no user."));
    return users;
}

// The line of the first byte that is not part of well-formed UTF-8.
size_t FirstBadUtf8Line(const std::string& text)
{
    // Checks piece by piece between newlines. The loop runs while start <= size, so a last line
    // without a newline is checked too. For "a\nb" the pieces are [0,1) and [2,3).
    size_t line = 1;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (!IsUtf8(text.substr(start, end - start)))
            return line;
        start = end + 1;
        ++line;
    }
    // Reached only when every line is valid on its own.
    return line;
}

} // namespace

std::vector<BatchUser> ParseBatchList(const std::string& text)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The mark does not count as a line, so line numbers in the stripped body still match the
    // file.
    const bool hasBom = text.compare(0, bom.size(), bom) == 0;
    const std::string body = hasBom ? text.substr(bom.size()) : text;
    // The whole text is checked first, so the CSV parser only ever sees UTF-8.
    if (!IsUtf8(body))
        FailAt(FirstBadUtf8Line(body), Tr("the text is not UTF-8."));
    return ReadUsers(ParseCsv(body));
}

std::vector<BatchUser> ReadBatchList(const std::string& path)
{
    // Binary mode keeps the bytes as they are, without line-ending translation.
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in.is_open())
        text.assign(std::istreambuf_iterator<char>(in), {});
    // A file that cannot be opened and a read error both throw; an empty file is passed on to the
    // parser.
    if (!in.is_open() || in.bad())
        throw msg_exception(FormatTr("The list %s could not be read.", path.c_str()));
    // The text holds the users' PINs.
    struct Wipe {
        std::string& text;
        ~Wipe() { WipeString(text); }
    } wipe{text};
    // The Wipe guard's destructor runs whether ParseBatchList returns or throws, so the loaded
    // text is cleared either way.
    return ParseBatchList(text);
}

} // namespace veltaris
