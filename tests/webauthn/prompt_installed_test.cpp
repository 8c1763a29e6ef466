// The prompt program that an installed platform library falls back to lies
// where the package installs it: the library's fallback path, looked up in a
// staged installation made as the Debian package makes it (the install rules
// of the program and its libraries run with CPack's prefix into a directory
// of their own), is the built prompt program, executable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "temp_dir.h"

extern "C" {
#include "platform_prompt_location.h"
}

namespace {

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The installation prefix with which CPack builds the package, from the
// configuration CPack reads.
std::string PackagePrefix()
{
    const std::string config = FileText(std::string(BUILD_DIR) + "/CPackConfig.cmake");
    std::smatch match;
    static const std::regex line("set\\(CPACK_PACKAGING_INSTALL_PREFIX \"([^\"]*)\"\\)");
    return std::regex_search(config, match, line) ? match[1].str() : std::string();
}

TEST(InstalledPrompt, FallbackIsThePromptOfTheStagedPackage)
{
    const std::string fallback = platform_prompt_installed_program();
    ASSERT_EQ(fallback.rfind('/', 0), 0u) << fallback;
    const std::string prefix = PackagePrefix();
    ASSERT_FALSE(prefix.empty()) << "no CPACK_PACKAGING_INSTALL_PREFIX in CPackConfig.cmake";

    veltaris_test::TempDir stage("prompt-stage");
    const std::string log = stage / "install.log";
    const std::string command = "DESTDIR='" + stage.Path() + "/root' '" CMAKE_COMMAND "' --install '" BUILD_DIR
                                "' --component program --prefix '" + prefix + "' > '" + log + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << FileText(log);

    const std::string staged = stage.Path() + "/root" + fallback;
    struct stat info {};
    ASSERT_EQ(stat(staged.c_str(), &info), 0) << fallback << " is not in the package:\n" << FileText(log);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    EXPECT_TRUE(FileText(staged) == FileText(PROMPT_PROGRAM)) << staged << " is not the prompt program";
    // The library that falls back to it is installed in the same directory.
    const std::string directory = fallback.substr(0, fallback.rfind('/'));
    EXPECT_EQ(access((stage.Path() + "/root" + directory + "/libwebauthn.so").c_str(), F_OK), 0);
}

// Beside the library first; a library path that is not absolute gets only
// the installed program (when there is one), never a name that the working
// directory would resolve.
TEST(InstalledPrompt, LookupOrder)
{
    veltaris_test::TempDir dir("prompt-lookup");
    const std::string beside = dir / "webauthn-prompt";
    std::ofstream(beside) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(beside.c_str(), 0700), 0);
    const std::string fallback = platform_prompt_installed_program();
    const bool installed = access(fallback.c_str(), X_OK) == 0;

    const std::string library = dir / "libwebauthn.so";
    char* found = platform_prompt_program(library.c_str());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), beside);
    free(found);

    ASSERT_EQ(chmod(beside.c_str(), 0600), 0); // not executable: not taken
    for (const char* path : {library.c_str(), "libwebauthn.so", "./libwebauthn.so",
                             static_cast<const char*>(nullptr)}) {
        found = platform_prompt_program(path);
        if (installed) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(std::string(found), fallback);
        } else {
            EXPECT_EQ(found, nullptr) << found;
        }
        free(found);
    }
}

} // namespace
