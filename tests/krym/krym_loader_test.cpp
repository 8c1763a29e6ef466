// The loader, each load in a process of its own (the function list and the
// library handle are process-wide): library checks, path choice, and that
// nothing is ever loaded from the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
// only fallback; the working directory is never tried. A KRYM_LIBRARY that
// is not an absolute path is refused: nothing is loaded at all.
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
    {"default_missing_no_second_attempt", nullptr, false, 1, 1, false},
    {"configured_missing_and_no_default", "@missing", false, 1, 2, true},
    // Relative names, each of which the working directory would resolve.
    {"configured_empty_refused", "", true, 1, 0, false},
    {"configured_bare_name_refused", "krym.so", true, 1, 0, false},
    {"configured_dot_relative_refused", "./krym.so", true, 1, 0, false},
    {"configured_subdirectory_refused", "lib/krym.so", true, 1, 0, false},
    {"configured_parent_relative_refused", "../work/krym.so", true, 1, 0, false},
};

class PathChoice : public LoaderTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathChoice, NeverFromTheWorkingDirectory)
{
    const PathCase& c = GetParam();
    // A loadable library waits in the working directory under the default
    // name and under each relative name of the table.
    fs::copy_file(VTOKEN_LIB, workDir + "/krym.so");
    fs::create_directories(workDir + "/lib");
    fs::copy_file(VTOKEN_LIB, workDir + "/lib/krym.so");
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
    EXPECT_EQ(c.result == 0, run.handleSet);
    std::vector<std::string> attempts = run.loadingLines();
    ASSERT_EQ(static_cast<size_t>(c.attempts), attempts.size());
    if (c.attempts > 0) {
        EXPECT_EQ("Loading module at " + (c.krymLibrary ? configured : programLibrary), attempts[0]);
    } else {
        EXPECT_TRUE(run.bLogged(50, "KRYM_LIBRARY must name the module library by an absolute path, not \"" +
                                        configured + "\"; no module library is loaded."));
    }
    if (c.secondIsProgramDir) {
        EXPECT_EQ("Loading module at " + programLibrary, attempts[1]);
    }
    for (const auto& log : run.logs)
        EXPECT_EQ(std::string::npos, log.second.find(workDir)) << log.second;
}

INSTANTIATE_TEST_SUITE_P(Loader, PathChoice, ::testing::ValuesIn(pathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// A program whose own path is longer than the system lets it read back
// (/proc/self/exe answers ENAMETOOLONG) cannot tell its directory. It then
// loads only an absolute KRYM_LIBRARY, never a krym.so from the working
// directory, which here is the program's directory as well.
struct UnknownDirectoryCase {
    const char* name;
    const char* krymLibrary;  // nullptr: unset; "@missing": a missing file
    int result;
    int attempts;
};

const UnknownDirectoryCase unknownDirectoryCases[] = {
    {"nothing_configured", nullptr, 1, 0},
    {"configured_missing", "@missing", 1, 1},
    {"configured_library", VTOKEN_PLAIN_LIB, 0, 1},
};

class UnknownProgramDirectory : public LoaderTest,
                                public ::testing::WithParamInterface<UnknownDirectoryCase> {};

TEST_P(UnknownProgramDirectory, OnlyAnAbsoluteConfiguredLibraryIsLoaded)
{
    const UnknownDirectoryCase& c = GetParam();
    std::string configured;
    std::string env = vtokenEnv();
    if (c.krymLibrary != nullptr) {
        configured = std::string(c.krymLibrary) == "@missing" ? root + "/missing/krym.so" : c.krymLibrary;
        env += " KRYM_LIBRARY='" + configured + "'";
    }
    // 25 levels of 200 characters: more than PATH_MAX (4096) in all. Each
    // level is made and entered on its own, as no call takes the whole path
    // (bash's cd enters it relative to where it is; sh's may not).
    const std::string level(200, 'd');
    const std::string script = root + "/deep.sh";
    std::ofstream(script) << "cd '" << root << "' || exit 9\n"
                          << "for i in $(seq 25); do mkdir " << level << " && cd " << level << " || exit 9; done\n"
                          << "cp '" << KRYM_LOAD_PROBE << "' krym_load_probe && cp '" << VTOKEN_LIB
                          << "' krym.so || exit 9\n"
                          << "exec env -u KRYM_LIBRARY " << env << " ./krym_load_probe\n";
    std::string output;
    ASSERT_EQ(0, iRun("bash '" + script + "'", &output)) << output;
    ProbeRun run = parse(output);
    // fs::remove_all in TearDown cannot reach that deep; rm can.
    std::string ignored;
    iRun("rm -rf '" + root + "/" + level + "'", &ignored);

    EXPECT_EQ(c.result, run.result);
    EXPECT_EQ(c.result == 0, run.listSet);
    std::vector<std::string> attempts = run.loadingLines();
    ASSERT_EQ(static_cast<size_t>(c.attempts), attempts.size()) << output;
    if (c.attempts > 0) {
        EXPECT_EQ("Loading module at " + configured, attempts[0]);
    }
    if (c.result != 0) {
        EXPECT_TRUE(run.bLogged(50, "The program's directory cannot be found; the module library krym.so in "
                                    "it is not loaded."))
            << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, UnknownProgramDirectory, ::testing::ValuesIn(unknownDirectoryCases),
                         [](const ::testing::TestParamInfo<UnknownDirectoryCase>& info) {
                             return info.param.name;
                         });

// The absolute-path rules of both systems, whichever system runs the test.
TEST(AbsolutePath, PosixAndWindowsRules)
{
    struct Case {
        const char* path;
        bool posix;
        bool windows;
    } cases[] = {
        {"/usr/lib/krym.so", true, false},
        {"/", true, false},
        {"", false, false},
        {"krym.so", false, false},
        {"./krym.so", false, false},
        {"../lib/krym.so", false, false},
        {"C:\\Program Files\\Veltaris\\krym.dll", false, true},
        {"c:/Program Files/krym.dll", false, true},
        {"C:krym.dll", false, false},
        {"C:", false, false},
        {"\\krym.dll", false, false},
        {"\\\\server\\share\\krym.dll", false, true},
        {"//server/share/krym.dll", true, true},
        {"\\\\?\\C:\\krym.dll", false, true},
        {"\\\\", false, false},
        {"\\\\\\server", false, false},
        {"1:\\krym.dll", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.posix, bKrymIsPosixAbsolutePath(c.path)) << c.path;
        EXPECT_EQ(c.windows, bKrymIsWindowsAbsolutePath(c.path)) << c.path;
    }
}

} // namespace
