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
