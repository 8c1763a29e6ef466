#pragma once
// The list of users of a list enrollment: a CSV file in UTF-8 whose first
// line names the columns, `email` and optionally `pin`.
#include <string>
#include <vector>

namespace veltaris {

struct BatchUser {
    std::string email; // UTF-8
    std::string pin;   // UTF-8; empty: a PIN is drawn for the user
    size_t line = 0;   // the user's line in the list

    BatchUser() = default;
    BatchUser(const BatchUser&) = default;
    BatchUser(BatchUser&&) = default;
    BatchUser& operator=(const BatchUser&) = default;
    BatchUser& operator=(BatchUser&&) = default;
    ~BatchUser();
};

// The users of a list's text, in order. Column names are compared without
// regard to case or surrounding blanks; blanks around a value that is not
// quoted are dropped; lines without any value are skipped. A list that
// cannot be used as a whole throws msg_exception with a text that names the
// first line at fault: text that is not UTF-8, an unclosed quote, a missing
// or unknown column, a row with another number of fields, an address or PIN
// that the window would refuse, an address listed twice.
std::vector<BatchUser> ParseBatchList(const std::string& text);
// The same for the file at `path` (UTF-8); a file that cannot be read throws
// msg_exception saying so.
std::vector<BatchUser> ReadBatchList(const std::string& path);

} // namespace veltaris
