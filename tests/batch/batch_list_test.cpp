// The list of users: what a list gives, and every kind of bad list refused
// with a text that names the line at fault.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BatchList.h"
#include "msg_exception.h"
#include "temp_dir.h"

namespace {

using veltaris::BatchUser;
using veltaris::ParseBatchList;

// One expected user: the address and PIN as parsed, and the 1-based line of the list on which that
// user's record starts.
struct Expected {
    std::string email;
    std::string pin;
    size_t line;
};

// Compares parsed users with expectations field by field; the size check is an ASSERT, so the loop
// never indexes past the shorter vector, and each failure is tagged with the user's index.
void ExpectUsers(const std::vector<BatchUser>& users, const std::vector<Expected>& expected)
{
    ASSERT_EQ(users.size(), expected.size());
    for (size_t i = 0; i < users.size(); ++i) {
        EXPECT_EQ(users[i].email, expected[i].email) << i;
        EXPECT_EQ(users[i].pin, expected[i].pin) << i;
        EXPECT_EQ(users[i].line, expected[i].line) << i;
    }
}

TEST(BatchList, ReadsAddressesPinsAndLines)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Expected> users;
    };
    const Case cases[] = {
        {"email only, LF", "email\na@x.test\nb@x.test\n", {{"a@x.test", "", 2}, {"b@x.test", "", 3}}},
        {"pin column first, CR LF, no final line end, header in capitals with blanks",
         " PIN ,Email\r\n123456,a@x.test\r\n,b@x.test",
         {{"a@x.test", "123456", 2}, {"b@x.test", "", 3}}},
        {"byte order mark, blank lines skipped, blanks around unquoted values dropped",
         "\xEF\xBB\xBF" "email,pin\n\n  a@x.test ,  654321  \n,\n c@x.test,\n",
         {{"a@x.test", "654321", 3}, {"c@x.test", "", 5}}},
        {"quoted values kept as they are, with commas, quotes and a line break",
         "email,pin\n\"a,b@x.test\",\" 12\"\"34 \"\n\"c@x.test\",\"1234\n56\"\nd@x.test,777777\n",
         {{"a,b@x.test", " 12\"34 ", 2}, {"c@x.test", "1234\n56", 3}, {"d@x.test", "777777", 5}}},
        {"PIN lengths counted in characters: 6 and 32 pass",
         "email,pin\na@x.test,\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\nb@x.test," +
             std::string(32, '9') + "\n",
         {{"a@x.test", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", 2},
          {"b@x.test", std::string(32, '9'), 3}}},
        {"five-character address without an at sign passes as typed", "email\nabcde\n",
         {{"abcde", "", 2}}},
    };
    // SCOPED_TRACE puts the case name on every failure that ExpectUsers reports for that case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectUsers(ParseBatchList(c.text), c.users);
    }
}

TEST(BatchList, BadListsNameTheLineAtFault)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // The limits shown here frame the accepted table: PINs of 5 and 33 characters fail where 6 and
    // 32 pass, and the four-character "abcd" fails where "abcde" passed, both in the accepting
    // test.
    const Case cases[] = {
        {"", "The list is empty: the first line names the columns: email, and optionally pin."},
        {"email,pin\n\n,\n", "The list names no user."},
        {"mail,pin\na@x.test,123456\n",
         "Line 1 of the list: column 1 is neither email nor pin (the first line names the "
         "columns: email, and optionally pin)."},
        // A list without its header line: its first PIN is not repeated.
        {"a@x.test,135799\n",
         "Line 1 of the list: column 1 is neither email nor pin (the first line names the "
         "columns: email, and optionally pin)."},
        {"email,135799\n",
         "Line 1 of the list: column 2 is neither email nor pin (the first line names the "
         "columns: email, and optionally pin)."},
        {"pin\n123456\n",
         "Line 1 of the list: there is no email column (the first line names the columns: "
         "email, and optionally pin)."},
        {"email,Email\na@x.test,b@x.test\n", "Line 1 of the list: the column email is named twice."},
        {"email,pin\na@x.test,123456\nb@x.test\n",
         "Line 3 of the list: 1 fields where the first line names 2."},
        {"email,pin\na@x.test,123456,x\n", "Line 2 of the list: 3 fields where the first line names 2."},
        {"email,pin\na@x.test,123456\nb@x.test,12345\n",
         "Line 3 of the list: The minimum PIN length is 6 characters."},
        {"email,pin\na@x.test," + std::string(33, '1') + "\n",
         "Line 2 of the list: The maximum PIN length is 32 characters."},
        {"email,pin\nabcd,123456\n", "Line 2 of the list: Invalid user email address."},
        {"email,pin\n,123456\n", "Line 2 of the list: Invalid user email address."},
        {"email\na@x.test\n\nb@x.test\na@x.test\n",
         "Line 5 of the list: the address a@x.test is already on line 2."},
        {"email,pin\na@x.test,123456\n\"b@x.test,123456\n",
         "Line 3: a quoted field is not closed."},
        {"email\na@x.test\nb\xFF@x.test\n", "Line 3 of the list: the text is not UTF-8."},
        {"email\na@x.test\n\xED\xA0\x80@x.test\n", "Line 3 of the list: the text is not UTF-8."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // ADD_FAILURE is reached only when no exception is thrown; an exception of another type is
        // not caught here and fails the test on its own.
        try {
            ParseBatchList(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const msg_exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(BatchList, FilesAreReadAndAMissingOneIsNamed)
{
    // Each run writes into a fresh temporary directory, so the missing file below is surely
    // absent.
    const std::string dir = veltaris_test::MakeTempDir("batch-list");
    const std::string path = dir + "/users.csv";
    {
        // Binary mode writes the line ends exactly as given in the text.
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("email,pin\na@x.test,123456\n", file);
        std::fclose(file);
    }
    ExpectUsers(veltaris::ReadBatchList(path), {{"a@x.test", "123456", 2}});
    try {
        veltaris::ReadBatchList(dir + "/missing.csv");
        ADD_FAILURE() << "accepted";
    } catch (const msg_exception& e) {
        // The error text names the full path of the file that could not be read.
        EXPECT_EQ(std::string(e.what()), "The list " + dir + "/missing.csv could not be read.");
    }
    // Removes the temporary directory together with the list written in it.
    std::filesystem::remove_all(dir);
}

} // namespace
