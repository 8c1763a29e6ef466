#pragma once
// Comma-separated text as spreadsheets write and read it: fields separated by
// commas, a field in double quotes may hold commas, line breaks and doubled
// quotes; records end with LF or CR LF.
#include <cstddef>
#include <string>
#include <vector>

namespace veltaris {

struct CsvRecord {
    size_t line = 0; // the line on which the record starts, from 1
    std::vector<std::string> fields;
    std::vector<bool> quoted; // per field: it was written in quotes
};

// The records of `text`. A quote that is never closed throws msg_exception
// naming the line where its field began.
std::vector<CsvRecord> ParseCsv(const std::string& text);

// One record as a line of text ending in CR LF; fields that need it are
// quoted. A field that a spreadsheet would take as a formula (beginning with
// = + - @, a tab or a CR) is written with a leading apostrophe, which
// ReadGuardedCsvField takes off again.
std::string CsvLine(const std::vector<std::string>& fields);
// A field as CsvLine wrote it, without the formula guard.
std::string ReadGuardedCsvField(const std::string& field);

} // namespace veltaris
