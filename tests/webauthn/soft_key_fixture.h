// A software key with one fresh credential in a temporary file, created with
// the credential tool exactly as an administrator would, plus readers for what
// the key recorded. Every steering variable of the key starts unset; the
// temporary directory and everything put into it go at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

struct SoftCredential {
    std::string id_base64url;
    Bytes id;
    std::string public_key_pem;
};

// The software key's variables that steer how it answers (failures, touch,
// time-out, signature size): every one of them is unset when a test starts.
extern const char *const kSoftKeySteeringVariables[5];

// Runs the credential tool on `file` as an administrator would: a new
// credential for `rp_id`, as the tool printed it.
SoftCredential createSoftCredential(const std::string &file, const std::string &rp_id = "localhost");
// Gives the key of `file` a PIN with the tool; false when the tool refused it.
bool setSoftKeyPin(const std::string &file, const std::string &pin, int retries = 8);
// The PIN attempts left, as the key of `file` stored them; -1 without a PIN.
int softKeyPinRetriesLeft(const std::string &file);
// The lines of a text file (none when it does not exist).
std::vector<std::string> textFileLines(const std::string &path);

class SoftKeyFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the credential tool on the fixture's file for a relying party.
    SoftCredential addCredential(const std::string &rp_id = "localhost");
    // One line per request the key received, oldest first.
    std::vector<std::string> traceLines() const;
    // The signature counter stored for a credential.
    unsigned long storedCounter(const Bytes &id) const;
    std::string credentialFileText() const;
    // Gives the key a PIN with the tool, as an administrator would.
    void setPin(const std::string &pin, int retries = 8);
    // The PIN attempts left, as the key stored them.
    int pinRetriesLeft() const;

    std::string directory_;
    std::string credential_file_;
    std::string trace_file_;
    SoftCredential credential_;
};

std::string hexOf(const Bytes &bytes);
