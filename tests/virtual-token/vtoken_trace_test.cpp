// The virtual token's call trace, failure rules and crash rules, seen from
// processes of a standard tool: what a fault sweep records in a clean run can
// be failed in the next, and a process ended at any call leaves a token that
// the next process reads whole.
#include "ToolRunner.h"

#include <map>
#include <sys/stat.h>

namespace vtokentest {
namespace {

const int kCrashStatus = 86;

struct TraceLine {
    std::string function;
    unsigned long ordinal;
    std::string result;
};

std::vector<TraceLine> parseTrace(const std::string& text)
{
    std::vector<TraceLine> trace;
    for (const std::string& line : lines(text)) {
        const size_t hash = line.find('#'), space = line.find(' ');
        EXPECT_TRUE(hash != std::string::npos && space != std::string::npos && hash < space) << line;
        if (hash == std::string::npos || space == std::string::npos || space < hash)
            continue;
        trace.push_back({line.substr(0, hash), std::stoul(line.substr(hash + 1, space - hash - 1)),
                         line.substr(space + 1)});
    }
    return trace;
}

class TraceTest : public ToolsTest {
protected:
    std::vector<TraceLine> readTrace() { return parseTrace(krymtest::sReadFile(dir + "/trace")); }

    // Certificates on the token as a new process sees them.
    size_t certificateCount()
    {
        const std::string listing = p11Ok("--list-objects --type cert");
        size_t count = 0;
        for (size_t at = listing.find("Certificate Object"); at != std::string::npos;
             at = listing.find("Certificate Object", at + 1))
            ++count;
        return count;
    }

    void makeCertificate()
    {
        std::string output;
        ASSERT_EQ(0, run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 "
                         "-subj '/CN=Crash Test' -keyout cert-key.pem -outform DER -out cert.der",
                         &output))
            << output;
    }

    std::vector<std::string> leftOverFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(stateDir))
            if (contains(entry.path().filename().string(), ".new-"))
                names.push_back(entry.path().string());
        return names;
    }
};

TEST_F(TraceTest, EveryCallIsRecordedInOrderWithItsOrdinalAndResult)
{
    initialiseToken();
    extraEnv = "VTOKEN_TRACE=" + quoted(dir + "/trace");
    generateKey("01", "traced key");
    const std::vector<TraceLine> trace = readTrace();
    ASSERT_FALSE(trace.empty());

    EXPECT_EQ("C_GetFunctionList", trace.front().function);
    EXPECT_EQ("C_Finalize", trace.back().function);
    // Ordinals count each function's calls from 1, in the order made; the
    // result is the code the tool got (it asks for attributes a key lacks).
    std::map<std::string, unsigned long> seen;
    std::map<std::string, std::string> lastResult;
    std::vector<std::string> order;
    for (const TraceLine& line : trace) {
        EXPECT_EQ(++seen[line.function], line.ordinal) << line.function;
        EXPECT_EQ("0x", line.result.substr(0, 2)) << line.function << "#" << line.ordinal;
        lastResult[line.function] = line.result;
        order.push_back(line.function);
    }
    EXPECT_EQ("0x0", lastResult["C_Login"]);
    EXPECT_EQ("0x0", lastResult["C_GenerateKeyPair"]);
    const std::vector<std::string> milestones = {"C_Initialize", "C_OpenSession", "C_Login", "C_GenerateKeyPair",
                                                 "C_Finalize"};
    auto at = order.begin();
    for (const std::string& milestone : milestones) {
        at = std::find(at, order.end(), milestone);
        EXPECT_NE(order.end(), at) << milestone << " missing or out of order";
    }
    EXPECT_EQ(1u, seen["C_GenerateKeyPair"]);
}

TEST_F(TraceTest, RecordedCallFailsWithTheInjectedCodeAndChangesNothing)
{
    initialiseToken();
    extraEnv = "VTOKEN_TRACE=" + quoted(dir + "/trace");
    generateKey("01", "first key");
    bool recorded = false;
    for (const TraceLine& line : readTrace())
        recorded = recorded || (line.function == "C_GenerateKeyPair" && line.ordinal == 1);
    ASSERT_TRUE(recorded);

    std::filesystem::remove(dir + "/trace");
    const std::string before = krymtest::sReadFile(tokenFile());
    extraEnv = "VTOKEN_TRACE=" + quoted(dir + "/trace") + " VTOKEN_FAIL=C_GenerateKeyPair@1=0x30";
    std::string output;
    EXPECT_NE(0, p11(login() + "--keypairgen --key-type EC:prime256v1 --id 02 --label 'second key'", &output));
    EXPECT_TRUE(contains(output, "CKR_DEVICE_ERROR")) << output;
    EXPECT_TRUE(contains(krymtest::sReadFile(dir + "/trace"), "C_GenerateKeyPair#1 0x30\n"));
    EXPECT_EQ(before, krymtest::sReadFile(tokenFile()));

    // Every call from the first on, for a function called several times.
    extraEnv = "VTOKEN_FAIL=C_GetAttributeValue@1+=0x32";
    EXPECT_NE(0, p11("--read-object --type pubkey --id 01 -o pub.der", &output));
    EXPECT_TRUE(contains(output, "CKR_DEVICE_REMOVED")) << output;
}

struct CrashCase {
    const char* name;
    const char* rule;
    bool objectStored;  // whether the next process finds the certificate
};

const CrashCase crashCases[] = {
    {"before_the_call", "C_CreateObject@1=exit", false},
    {"while_writing_the_state", "C_CreateObject@1=exit-in-save", false},
    {"after_the_call", "C_CreateObject@1=exit-after", true},
};

class CrashTest : public TraceTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTest, NextProcessSeesTheOldOrTheNewStateWhole)
{
    const CrashCase& c = GetParam();
    initialiseToken();
    generateKey("01", "kept key");
    makeCertificate();
    const std::string before = krymtest::sReadFile(tokenFile());

    extraEnv = "VTOKEN_TRACE=" + quoted(dir + "/trace") + " VTOKEN_FAIL=" + c.rule;
    std::string output;
    EXPECT_EQ(kCrashStatus, p11(login() + "--write-object cert.der --type cert --id 0c --label crashed", &output))
        << output;
    EXPECT_FALSE(contains(output, "Created certificate")) << output;  // the tool never learnt the result
    EXPECT_EQ("C_CreateObject#1 exit", lines(krymtest::sReadFile(dir + "/trace")).back());

    extraEnv.clear();
    const std::string after = krymtest::sReadFile(tokenFile());
    const std::string crashedLabel = "63726173686564";  // "crashed" as the state file writes it
    EXPECT_EQ(c.objectStored, contains(after, crashedLabel));
    if (!c.objectStored) {
        EXPECT_EQ(before, after);  // not one byte of the new state in place
    }
    if (contains(c.rule, "exit-in-save")) {
        // The half-written new state was left beside the state, never in its place.
        const std::vector<std::string> leftOver = leftOverFiles();
        ASSERT_EQ(1u, leftOver.size());
        EXPECT_FALSE(krymtest::sReadFile(leftOver[0]).empty());
    } else {
        EXPECT_TRUE(leftOverFiles().empty());
    }

    // A new process reads the token whole and goes on from there.
    EXPECT_EQ(c.objectStored ? 1u : 0u, certificateCount());
    EXPECT_TRUE(contains(p11Ok(login() + "--list-objects --type privkey"), "label:      kept key"));
    p11Ok(login() + "--write-object cert.der --type cert --id 0d --label retried");
    EXPECT_EQ(c.objectStored ? 2u : 1u, certificateCount());
}

INSTANTIATE_TEST_SUITE_P(Crash, CrashTest, ::testing::ValuesIn(crashCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

} // namespace
} // namespace vtokentest
