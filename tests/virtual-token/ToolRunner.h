#pragma once
// Runs Debian's standard PKCS#11 tools (OpenSC's pkcs11-tool, openssl with
// the libp11 engine) against the virtual token in a state directory of the
// test's own, so that the module is judged by clients that are not ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KrymTestSupport.h"

namespace vtokentest {

const char kSoPin[] = "87654321";
const char kPin[] = "123456";
const char kTokenLabel[] = "Tools Test";
const char kSerial[] = "VT-TOOLS-1";

// Single-quoted for the shell.
inline std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = krymtest::sMakeTempDir("vtoken-tools");
        stateDir = dir + "/state";
        std::filesystem::create_directory(stateDir);
        krymtest::vWriteFile(stateDir + "/slots", std::string("3 ") + kSerial + "\n");
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    // The environment of every tool run. Standard clients read CKA_KEY_TYPE
    // into a CK_ULONG, so the module answers in that size here, not in the
    // maker's 4 bytes. A module built with AddressSanitizer needs the
    // sanitizer's run time loaded first into the tools, which are not built
    // with it (VTOKEN_TOOL_ENV); their own leaks are not ours to report.
    std::string environment() const
    {
        return std::string("env VTOKEN_DIR=") + quoted(stateDir) + " VTOKEN_KEY_TYPE_LENGTH=native "
               + (extraEnv.empty() ? "" : extraEnv + " ") + VTOKEN_TOOL_ENV + " ";
    }

    // Runs a command in the test's directory; its exit status, output in *pOutput.
    int run(const std::string& command, std::string* pOutput = nullptr) const
    {
        std::string output;
        int status = krymtest::iRun("cd " + quoted(dir) + " && " + command, &output);
        if (pOutput)
            *pOutput = output;
        return status;
    }

    int p11(const std::string& arguments, std::string* pOutput = nullptr) const
    {
        return run(environment() + "pkcs11-tool --module " + quoted(VTOKEN_LIB) + " " + arguments, pOutput);
    }

    // pkcs11-tool that must succeed; its output.
    std::string p11Ok(const std::string& arguments) const
    {
        std::string output;
        EXPECT_EQ(0, p11(arguments, &output)) << "pkcs11-tool " << arguments << "\n" << output;
        return output;
    }

    std::string login() const { return std::string("--login --pin ") + kPin + " "; }

    void initialiseToken()
    {
        EXPECT_TRUE(contains(p11Ok(std::string("--init-token --label ") + quoted(kTokenLabel) + " --so-pin " + kSoPin),
                             "Token successfully initialized"));
        EXPECT_TRUE(contains(p11Ok(std::string("--init-pin --so-pin ") + kSoPin + " --pin " + kPin),
                             "User PIN successfully initialized"));
    }

    void generateKey(const std::string& id, const std::string& label)
    {
        EXPECT_TRUE(contains(p11Ok(login() + "--keypairgen --key-type EC:prime256v1 --id " + id + " --label "
                                   + quoted(label)),
                             "Key pair generated"));
    }

    // The public key as pkcs11-tool reads it back, in PEM (made by openssl).
    std::string publicKeyPem(const std::string& id, const std::string& file)
    {
        p11Ok("--read-object --type pubkey --id " + id + " -o " + file + ".der");
        std::string output;
        EXPECT_EQ(0, run("openssl pkey -pubin -inform DER -in " + file + ".der -out " + file, &output)) << output;
        return krymtest::sReadFile(dir + "/" + file);
    }

    std::string tokenFile() const { return stateDir + "/token-" + kSerial; }

    std::string dir;
    std::string stateDir;
    std::string extraEnv;  // more VAR=value settings for the next tool runs
};

} // namespace vtokentest
