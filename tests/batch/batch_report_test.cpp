// Drawn PINs and the report file: its contents, its permissions and its
// replacement in one step.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "BatchReport.h"
#include "GeneratedPin.h"
#include "msg_exception.h"
#include "temp_dir.h"

namespace {

using veltaris::BatchReport;
using veltaris::BatchResult;
using veltaris::ReportRow;

// Opened in binary so the report's CRLF line ends reach the comparisons unchanged.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The report's rows: its lines but the header.
size_t ReportRowsOf(const std::string& text)
{
    // Counts CRLF pairs, restarting two characters on so each pair counts once. A header and two
    // rows give 3 line ends, minus the header gives 2.
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    return lines - 1;
}

ReportRow Row(const std::string& email, BatchResult result, const std::string& failure = {},
              const std::string& pin = {})
{
    ReportRow row;
    row.email = email;
    row.moduleSerial = "VT-" + email.substr(0, 3);
    row.certificateSerial = result == BatchResult::EnrolledAndVerified ? "01:A2" : "";
    row.notAfter = result == BatchResult::EnrolledAndVerified ? "2027-12-17T06:00:00Z" : "";
    row.result = result;
    row.failure = failure;
    row.time = "2026-12-17T06:00:00Z";
    row.generatedPin = pin;
    return row;
}

TEST(GeneratedPin, HasTheAskedLengthOfDigitsAllEquallyLikely)
{
    // 6 and 32 are the edges of the accepted range; 5 and 33 are refused in the next test.
    for (const size_t length : {6u, 8u, 32u}) {
        const std::string pin = veltaris::GenerateNumericPin(length);
        EXPECT_EQ(pin.size(), length);
        EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos) << pin;
    }
    // 20,000 digits: each digit's share lies far inside 10 % +- 1 % unless
    // the draw is skewed (a binomial's standard deviation here is 0.2 %).
    size_t counts[10] = {};
    std::set<std::string> distinct;
    // 2500 pins of 8 digits make 20,000 digits, about 2000 of each. The 1800..2200 bounds are ±10
    // % of that, near five standard deviations (about 42 digits).
    for (int i = 0; i < 2500; ++i) {
        const std::string pin = veltaris::GenerateNumericPin(8);
        distinct.insert(pin);
        for (const char c : pin)
            ++counts[c - '0'];
    }
    for (const size_t count : counts) {
        EXPECT_GT(count, 1800u);
        EXPECT_LT(count, 2200u);
    }
    // With 2500 draws from 10^8 values, the expected number of repeats is about 0.03, so allowing
    // 10 leaves wide room.
    EXPECT_GE(distinct.size(), 2490u); // 10^8 values: repeats are rare
}

TEST(GeneratedPin, LengthsThatATypedPinCannotHaveAreRefused)
{
    for (const size_t length : {0u, 5u, 33u}) {
        SCOPED_TRACE(length);
        EXPECT_THROW(veltaris::GenerateNumericPin(length), msg_exception);
    }
}

// Each test gets its own temporary directory, and TearDown removes it with everything left inside.
class ReportFile : public testing::Test {
protected:
    void SetUp() override
    {
        dir = veltaris_test::MakeTempDir("batch-report");
        path = dir + "/users-report.csv";
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
    }
    // Only the names are collected, to show that no temporary file is left beside the report.
    std::vector<std::string> DirectoryEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::string dir;
    std::string path;
};

// The fixture's failure text holds quotes and a comma, so the expected cell is quoted with each
// inner quote doubled. The "=cmd" email and the "-left" failure start with characters a
// spreadsheet treats as a formula, so the expected cells get a leading apostrophe. The read-back
// loop below proves the reader undoes both.
TEST_F(ReportFile, HoldsTheColumnsAndRowsAsWrittenAndReadsBack)
{
    BatchReport report;
    report.Put(Row("ann@x.test", BatchResult::EnrolledAndVerified, "", "04718253"));
    report.Put(Row("bob@x.test", BatchResult::Failed, "Failed to send enrollment request: \"503\", "
                                                       "Service Unavailable"));
    report.Put(Row("=cmd@x.test", BatchResult::Skipped, "-left as it was"));
    ASSERT_EQ(veltaris::WriteReportFile(path, report), "");

    EXPECT_EQ(FileText(path),
              "email,module_serial,certificate_serial,not_after,result,failure,time,generated_pin\r\n"
              "ann@x.test,VT-ann,01:A2,2027-12-17T06:00:00Z,enrolled and verified,,"
              "2026-12-17T06:00:00Z,04718253\r\n"
              "bob@x.test,VT-bob,,,failed,\"Failed to send enrollment request: \"\"503\"\", "
              "Service Unavailable\",2026-12-17T06:00:00Z,\r\n"
              // A spreadsheet does not take these cells for formulas.
              "'=cmd@x.test,VT-=cm,,,skipped,'-left as it was,2026-12-17T06:00:00Z,\r\n");

    const std::optional<BatchReport> read = veltaris::ReadReportFile(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Rows().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const ReportRow& a = read->Rows()[i];
        const ReportRow& b = report.Rows()[i];
        EXPECT_EQ(a.email, b.email);
        EXPECT_EQ(a.moduleSerial, b.moduleSerial);
        EXPECT_EQ(a.certificateSerial, b.certificateSerial);
        EXPECT_EQ(a.notAfter, b.notAfter);
        EXPECT_EQ(a.result, b.result);
        EXPECT_EQ(a.failure, b.failure);
        EXPECT_EQ(a.time, b.time);
        EXPECT_EQ(a.generatedPin, b.generatedPin);
    }
    // A missing file yields an empty optional rather than an exception.
    EXPECT_FALSE(veltaris::ReadReportFile(dir + "/none.csv"));
}

TEST_F(ReportFile, IsOwnerOnlyWhateverTheUmask)
{
    // A zero umask would let a requested world-readable mode through. The old mask is restored
    // before the first assertion, so a failing test cannot leave the umask at zero.
    const mode_t old = umask(0);
    BatchReport report;
    report.Put(Row("ann@x.test", BatchResult::Failed, "x"));
    const std::string problem = veltaris::WriteReportFile(path, report);
    umask(old);
    ASSERT_EQ(problem, "");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The 07777 mask keeps the setuid, setgid and sticky bits, so the mode must be exactly 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Each write puts a new file in place of the old one: a reader that opened
// the old report still reads it whole, nothing is left beside it, and a write
// that cannot complete leaves the old report as it was.
TEST_F(ReportFile, IsReplacedInOneStep)
{
    BatchReport report;
    report.Put(Row("ann@x.test", BatchResult::Failed, "first"));
    ASSERT_EQ(veltaris::WriteReportFile(path, report), "");
    const std::string first = FileText(path);
    // Opened before the second write, so it holds the first file.
    std::ifstream reader(path, std::ios::binary);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    report.Put(Row("ann@x.test", BatchResult::EnrolledAndVerified));
    report.Put(Row("bob@x.test", BatchResult::Skipped, "second"));
    ASSERT_EQ(veltaris::WriteReportFile(path, report), "");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A new inode shows the report was replaced by another file, not rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), first);
    const std::string second = FileText(path);
    EXPECT_NE(second.find("bob@x.test"), std::string::npos);
    EXPECT_EQ(ReportRowsOf(second), 2u);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"users-report.csv"});

    // A write that the system refuses halfway (a file size limit; root
    // passes permission checks, not this) fails, says so, and leaves the
    // old report whole and nothing beside it.
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // A 64-byte soft limit is below the 84-byte header line alone. The hard limit is kept so the
    // old limit can be set back.
    const struct rlimit small = {64, limit.rlim_max};
    // SIGXFSZ would end the process by default. Ignored, the over-limit write fails with an error
    // instead.
    void (*const oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    report.Put(Row("cid@x.test", BatchResult::Failed, "third"));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string problem = veltaris::WriteReportFile(path, report);
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, oldHandler);
    // The returned problem must name the report file.
    EXPECT_NE(problem.find("users-report.csv"), std::string::npos) << problem;
    EXPECT_EQ(FileText(path), second);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"users-report.csv"});
}

TEST(ReportText, LiesBesideTheListUnlessChosen)
{
    // Only a final extension is dropped, so the dot in "a.b" is kept. A name that starts with a
    // dot keeps it. "users.list.csv" loses only ".csv".
    const std::pair<std::string, std::string> cases[] = {
        {"/home/a/users.csv", "/home/a/users-report.csv"},
        {"/home/a/users", "/home/a/users-report.csv"},
        {"/home/a.b/users", "/home/a.b/users-report.csv"},
        {"/home/a/.hidden", "/home/a/.hidden-report.csv"},
        {"users.list.csv", "users.list-report.csv"},
    };
    for (const auto& [list, report] : cases)
        EXPECT_EQ(veltaris::DefaultReportPath(list), report) << list;
}

TEST(ReportText, AFileThatIsNoReportIsRefused)
{
    // The three refusals are a foreign header, the unknown result "done", and a row of five cells
    // instead of eight.
    const std::string cases[] = {
        "email,pin\na@x.test,123456\n",
        "email,module_serial,certificate_serial,not_after,result,failure,time,generated_pin\r\n"
        "a@x.test,VT,,,done,,t,\r\n",
        "email,module_serial,certificate_serial,not_after,result,failure,time,generated_pin\r\n"
        "a@x.test,VT,,,failed\r\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(veltaris::ParseReport(text), msg_exception);
    }
}

} // namespace
