/*
 * Builds a software key for each test. SetUp makes a temporary directory, points the key's
 * credential and trace variables into it, clears the steering variables, and runs the credential
 * tool to add one credential. TearDown clears the variables again and removes the files the
 * directory holds. The credential tool runs through popen, both to create credentials, whose
 * one-line JSON is parsed by hand, and to set a PIN, which it reads from its standard input. The
 * readers open the files the key writes: the trace, the credential lines with their counters, and
 * the PIN file's retry count.
 */
#include "soft_key_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

#include "base64url.h"
#include "temp_dir.h"

namespace {

// Arguments go in double quotes, which both the POSIX shell and the Windows
// command interpreter take; the test's paths hold no characters special inside them.
std::string runTool(const std::string &rp_id, const std::string &file)
{
    // The command reads the tool's whole output. A failed popen or a nonzero exit status gives an
    // empty string, which the JSON checks in createSoftCredential then report.
    const std::string command =
        std::string(SOFT_CREDENTIAL_TOOL) + " --rp-id \"" + rp_id + "\" \"" + file + "\"";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    char chunk[512];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    return pclose(pipe) == 0 ? output : std::string();
}

// The value of "key":"..." in the tool's one-line JSON, with \n unescaped.
std::string jsonString(const std::string &json, const std::string &key)
{
    // Uses the first occurrence of the key, and the value ends at the first unescaped quote. An
    // escaped character other than n is kept as it is, so \" gives a quote; "publicKey":"a\nb"
    // gives a, a newline and b.
    const std::string marker = "\"" + key + "\":\"";
    size_t at = json.find(marker);
    if (at == std::string::npos)
        return {};
    std::string value;
    for (at += marker.size(); at < json.size() && json[at] != '"'; at++) {
        if (json[at] == '\\' && at + 1 < json.size()) {
            at++;
            value += json[at] == 'n' ? '\n' : json[at];
        } else {
            value += json[at];
        }
    }
    return value;
}

}  // namespace

std::string hexOf(const Bytes &bytes)
{
    std::string hex;
    char two[3];
    for (unsigned char b : bytes) {
        // The buffer holds two hex digits and the terminator, so the byte 0x0a becomes "0a".
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

const char *const kSoftKeySteeringVariables[5] = {
    "VELTARIS_SOFT_AUTHENTICATOR_FAIL", "VELTARIS_SOFT_AUTHENTICATOR_TOUCH_DELAY_MS",
    "VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE", "VELTARIS_SOFT_AUTHENTICATOR_TIMEOUT_MS",
    "VELTARIS_SOFT_AUTHENTICATOR_SIGNATURE_SIZE"};

SoftCredential createSoftCredential(const std::string &file, const std::string &rp_id)
{
    const std::string json = runTool(rp_id, file);
    // The output must be exactly one line: a single newline, and it must be the last character.
    EXPECT_EQ('\n', json.empty() ? 0 : json.back()) << "one JSON line expected: " << json;
    EXPECT_EQ(1, std::count(json.begin(), json.end(), '\n')) << json;

    SoftCredential credential;
    credential.id_base64url = jsonString(json, "id");
    credential.public_key_pem = jsonString(json, "publicKey");
    // Decodes into 64 bytes of room. length goes in as that room and comes out as the decoded
    // size, which must be 32.
    credential.id.resize(64);
    size_t length = credential.id.size();
    EXPECT_EQ(0, base64url_decode(credential.id_base64url.data(), credential.id_base64url.size(),
                                  credential.id.data(), &length));
    credential.id.resize(length);
    EXPECT_EQ(32u, length);
    // find returns 0 only when the PEM starts with the header itself, with no text before it.
    EXPECT_EQ(0u, credential.public_key_pem.find("-----BEGIN PUBLIC KEY-----\n"));
    return credential;
}

bool setSoftKeyPin(const std::string &file, const std::string &pin, int retries)
{
    // The PIN goes to the tool's standard input, followed by a newline, rather than onto the
    // command line.
    const std::string command = std::string(SOFT_CREDENTIAL_TOOL) + " --set-pin --pin-retries " +
                                std::to_string(retries) + " \"" + file + "\"";
    FILE *pipe = popen(command.c_str(), "w");
    if (pipe == nullptr)
        return false;
    fprintf(pipe, "%s\n", pin.c_str());
    return pclose(pipe) == 0;
}

int softKeyPinRetriesLeft(const std::string &file)
{
    // The first line that is neither empty nor begins with '#' holds the count, and stoi throws if
    // it is not a number. A missing file, or a file without such a line, gives -1.
    for (const std::string &line : textFileLines(file + ".pin")) {
        if (line.empty() || line[0] == '#')
            continue;
        return std::stoi(line);
    }
    return -1;
}

std::vector<std::string> textFileLines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void SoftKeyFixture::SetUp()
{
    ASSERT_NO_THROW(directory_ = veltaris_test::MakeTempDir("soft-key"));
    credential_file_ = directory_ + "/credentials";
    trace_file_ = directory_ + "/trace";
    // These variables are set before the first credential is added. The steering variables are
    // unset so a value left by an earlier test cannot steer this one.
    setenv("VELTARIS_SOFT_AUTHENTICATOR_FILE", credential_file_.c_str(), 1);
    setenv("VELTARIS_SOFT_AUTHENTICATOR_TRACE", trace_file_.c_str(), 1);
    for (const char *name : kSoftKeySteeringVariables)
        unsetenv(name);
    credential_ = addCredential();
}

void SoftKeyFixture::TearDown()
{
    for (const char *name : kSoftKeySteeringVariables)
        unsetenv(name);
    // Deletes only the top-level entries, and skips any name that begins with '.', before removing
    // the directory.
    if (DIR *dir = opendir(directory_.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                unlink((directory_ + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(directory_.c_str());
}

void SoftKeyFixture::setPin(const std::string &pin, int retries)
{
    ASSERT_TRUE(setSoftKeyPin(credential_file_, pin, retries)) << "the tool refused the PIN";
}

int SoftKeyFixture::pinRetriesLeft() const
{
    const int left = softKeyPinRetriesLeft(credential_file_);
    // A missing PIN file is recorded as a non-fatal failure, and the -1 is still returned.
    EXPECT_NE(-1, left) << "the key has no PIN file";
    return left;
}

SoftCredential SoftKeyFixture::addCredential(const std::string &rp_id)
{
    return createSoftCredential(credential_file_, rp_id);
}

std::vector<std::string> SoftKeyFixture::traceLines() const
{
    return textFileLines(trace_file_);
}

std::string SoftKeyFixture::credentialFileText() const
{
    std::ifstream in(credential_file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned long SoftKeyFixture::storedCounter(const Bytes &id) const
{
    std::istringstream lines(credentialFileText());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string rp, id_hex, key_hex;
        unsigned long counter = 0;
        // Each line is read as rp, hex ID, hex key and counter. The counter comes from the first
        // line whose hex ID equals the credential's, and a line that lacks any of the four fields
        // is skipped.
        if (fields >> rp >> id_hex >> key_hex >> counter && id_hex == hexOf(id))
            return counter;
    }
    // A missing credential fails the test without stopping it, and counts as 0.
    ADD_FAILURE() << "credential not in the file";
    return 0;
}
