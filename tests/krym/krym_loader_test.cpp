// The loader, each load in a process of its own (the function list and the
// library handle are process-wide): library checks, path choice, and that
// nothing is ever loaded from the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "KrymTestSupport.h"

namespace fs = std::filesystem;
using krymtest::iRun;

namespace {

struct ProbeRun {
    int result = -1;
    bool listSet = false;
    bool handleSet = false;
    int count = -1;
    std::vector<std::pair<int, std::string>> logs;

    bool bLogged(int level, const std::string& text) const
    {
        for (const auto& l : logs)
            if (l.first == level && l.second == text)
                return true;
        return false;
    }
    std::vector<std::string> loadingLines() const
    {
        std::vector<std::string> lines;
        for (const auto& l : logs)
            if (l.second.rfind("Loading module at ", 0) == 0)
                lines.push_back(l.second);
        return lines;
    }
};

ProbeRun parse(const std::string& output)
{
    ProbeRun run;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "LOG") {
            int level = 0;
            fields >> level;
            std::string text;
            std::getline(fields, text);
            run.logs.emplace_back(level, text.empty() ? text : text.substr(1));
        } else if (key == "RESULT")
            fields >> run.result;
        else if (key == "LIST")
            run.listSet = line == "LIST set";
        else if (key == "HANDLE")
            run.handleSet = line == "HANDLE set";
        else if (key == "COUNT")
            fields >> run.count;
    }
    return run;
}

// Runs a copy of the probe placed in programDir, from the working directory
// cwd, with the environment assignments env.
ProbeRun runProbe(const std::string& programDir, const std::string& cwd, const std::string& env,
                  const std::string& args = "")
{
    const std::string probe = programDir + "/krym_load_probe";
    if (!fs::exists(probe))
        fs::copy_file(KRYM_LOAD_PROBE, probe);
    std::string output;
    int status = iRun("cd '" + cwd + "' && env -u KRYM_LIBRARY " + env + " '" + probe + "' " + args, &output);
    EXPECT_EQ(0, status) << output;
    return parse(output);
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = krymtest::sMakeTempDir("loader");
        programDir = root + "/program";
        workDir = root + "/work";
        stateDir = root + "/state";
        fs::create_directories(programDir);
        fs::create_directories(workDir);
        fs::create_directories(stateDir);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string vtokenEnv() const { return "VTOKEN_DIR='" + stateDir + "'"; }

    std::string root, programDir, workDir, stateDir;
};

struct LibraryCase {
    const char* name;
    const char* library;  // which virtual token build
    const char* env;      // identity and failure settings
    int result;
    int count;            // extension count after a successful load
    std::vector<std::pair<int, std::string>> logs;
};

const LibraryCase libraryCases[] = {
    {"maker_2_40", VTOKEN_LIB, "", 0, 15, {}},
    {"cryptoki_2_20_is_old", VTOKEN_LIB, "VTOKEN_CRYPTOKI_VERSION=2.20", 0, 15, {{40, "PKCS#11 version is old: 20"}}},
    {"cryptoki_3_0_refused", VTOKEN_LIB, "VTOKEN_CRYPTOKI_VERSION=3.0", 2, 0,
     {{50, "PKCS#11 version is not supported."}}},
    {"maker_1_5_too_old", VTOKEN_LIB, "VTOKEN_LIBRARY_VERSION=1.5", 2, 0,
     {{50, "Krym library version too old."}, {50, "Library load failed 80000000"}}},
    {"maker_0_9_too_old", VTOKEN_LIB, "VTOKEN_LIBRARY_VERSION=0.9", 2, 0, {{50, "Library load failed 80000000"}}},
    {"maker_1_6_accepted", VTOKEN_LIB, "VTOKEN_LIBRARY_VERSION=1.6", 0, 15, {}},
    {"maker_2_0_accepted", VTOKEN_LIB, "VTOKEN_LIBRARY_VERSION=2.0", 0, 15, {}},
    {"maker_without_vFreeDeviceList", VTOKEN_NOFREE_LIB, "", 3, 15, {{50, "Function not found: 14"}}},
    {"other_maker_without_extensions", VTOKEN_PLAIN_LIB, "", 0, 0,
     {{30, "Library manufacturer: Virtual Token Project           "}}},
    {"other_maker_version_not_checked", VTOKEN_PLAIN_LIB, "VTOKEN_LIBRARY_VERSION=1.0", 0, 0, {}},
    {"maker_text_with_extensions_renamed", VTOKEN_LIB, "VTOKEN_MANUFACTURER=Someone", 0, 0, {}},
    {"C_Initialize_fails", VTOKEN_LIB, "VTOKEN_FAIL=C_Initialize@1=0x6", 2, 0, {{50, "C_Initialize failed 6"}}},
    {"C_GetInfo_fails", VTOKEN_LIB, "VTOKEN_FAIL=C_GetInfo@1=0x5", 2, 0, {{50, "Library load failed 5"}}},
    {"C_GetFunctionList_fails", VTOKEN_LIB, "VTOKEN_FAIL=C_GetFunctionList@1=0x6", 1, 0,
     {{50, "C_GetFunctionList failed...error no = 0x6"}}},
    {"missing_file", "/nonexistent/libnothing.so", "", 1, 0, {}},
};

class LibraryChecks : public LoaderTest, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(LibraryChecks, ResultLogAndPublishedState)
{
    const LibraryCase& c = GetParam();
    ProbeRun run = runProbe(programDir, workDir, vtokenEnv() + " " + c.env, std::string("lib '") + c.library + "'");
    EXPECT_EQ(c.result, run.result);
    EXPECT_TRUE(run.bLogged(30, std::string("Loading module at ") + c.library));
    for (const auto& expected : c.logs)
        EXPECT_TRUE(run.bLogged(expected.first, expected.second)) << expected.second;
    // A failed load publishes nothing; a good one publishes list and handle.
    EXPECT_EQ(c.result == 0, run.listSet);
    EXPECT_EQ(c.result == 0, run.handleSet);
    if (c.result == 0 || c.result == 3) {
        EXPECT_EQ(c.count, run.count);
    }
    // The probe leaves the library uninitialised.
    if (c.result == 0) {
        EXPECT_NE(std::string::npos, krymtest::sReadFile(stateDir + "/counters").find("initialized 0"));
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, LibraryChecks, ::testing::ValuesIn(libraryCases),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

TEST_F(LoaderTest, PathWithoutExtensionGetsTheSuffix)
{
    std::string withoutSuffix = std::string(VTOKEN_LIB).substr(0, std::string(VTOKEN_LIB).size() - 3);
    ProbeRun run = runProbe(programDir, workDir, vtokenEnv(), "lib '" + withoutSuffix + "'");
    EXPECT_EQ(0, run.result);
    EXPECT_TRUE(run.bLogged(30, "Loading module at " + withoutSuffix));
}

// Path choice: KRYM_LIBRARY first, the program directory's krym.so as the
// only fallback; the working directory is never tried.
struct PathCase {
    const char* name;
    const char* krymLibrary;  // nullptr: unset; "@missing": a missing file
    bool libraryInProgramDir;
    int result;
    int attempts;
    bool secondIsProgramDir;
};

const PathCase pathCases[] = {
    {"default_in_program_dir", nullptr, true, 0, 1, false},
    {"configured_library", VTOKEN_PLAIN_LIB, true, 0, 1, false},
    {"configured_missing_falls_back_to_program_dir", "@missing", true, 0, 2, true},
    {"configured_empty_falls_back_to_program_dir", "", true, 0, 2, true},
    {"default_missing_no_second_attempt", nullptr, false, 1, 1, false},
    {"configured_missing_and_no_default", "@missing", false, 1, 2, true},
};

class PathChoice : public LoaderTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathChoice, NeverFromTheWorkingDirectory)
{
    const PathCase& c = GetParam();
    // A loadable library waits in the working directory under the default name.
    fs::copy_file(VTOKEN_LIB, workDir + "/krym.so");
    const std::string programLibrary = programDir + "/krym.so";
    if (c.libraryInProgramDir)
        fs::copy_file(VTOKEN_LIB, programLibrary);
    std::string env = vtokenEnv();
    std::string configured;
    if (c.krymLibrary != nullptr) {
        configured = std::string(c.krymLibrary) == "@missing" ? root + "/missing/krym.so" : c.krymLibrary;
        env += " KRYM_LIBRARY='" + configured + "'";
    }

    ProbeRun run = runProbe(programDir, workDir, env);
    EXPECT_EQ(c.result, run.result);
    EXPECT_EQ(c.result == 0, run.listSet);
    std::vector<std::string> attempts = run.loadingLines();
    ASSERT_EQ(static_cast<size_t>(c.attempts), attempts.size());
    EXPECT_EQ("Loading module at " + (c.krymLibrary ? configured : programLibrary), attempts[0]);
    if (c.secondIsProgramDir) {
        EXPECT_EQ("Loading module at " + programLibrary, attempts[1]);
    }
    for (const auto& log : run.logs)
        EXPECT_EQ(std::string::npos, log.second.find(workDir)) << log.second;
}

INSTANTIATE_TEST_SUITE_P(Loader, PathChoice, ::testing::ValuesIn(pathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

} // namespace
