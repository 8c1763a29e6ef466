// The configuration store, per-user file for writes and the
// machine-wide file as read fallback.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "configstore.h"
#include "testsupport.h"

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using veltaris::ConfigStore;

namespace {

// m_dir holds both files: the user file under a user subdirectory that does not exist until
// something creates it, and the machine-wide file etc.conf. Both paths are passed to the store
// explicitly, so the real locations are never used.
class Store : public testing::Test {
protected:
    wxString UserFile() const { return wxString::FromUTF8(m_dir / "user/Veltaris Device Enroller.conf"); }
    wxString MachineFile() const { return wxString::FromUTF8(m_dir / "etc.conf"); }
    void Machine(const std::string& content) { testsupport::WriteFile(m_dir / "etc.conf", content); }
    std::string UserContent() const { return ReadFile(std::string(UserFile().utf8_str())); }

    TempDir m_dir;
};

TEST_F(Store, ValueOnlyInTheMachineWideFileIsRead)
{
    Machine("[Connection]\nServerURL=https://machine.example/base\n");
    ConfigStore store(UserFile(), MachineFile());
    EXPECT_EQ(store.ReadServerURL(), "https://machine.example/base");
}

// The first store is destroyed before a second one reads, so the value must come from the file on
// disk, not from the first store's memory.
TEST_F(Store, AfterAPerUserWriteThePerUserValueWins)
{
    Machine("[Connection]\nServerURL=https://machine.example\n[Device]\nSOPin=abc123def45\n");
    {
        ConfigStore store(UserFile(), MachineFile());
        ASSERT_TRUE(store.WriteServerURL("https://user.example"));
    }
    ConfigStore store(UserFile(), MachineFile());
    EXPECT_EQ(store.ReadServerURL(), "https://user.example");
    // The machine-wide file is untouched and its other values stay readable,
    // without being copied into the user's file.
    EXPECT_EQ(ReadFile(m_dir / "etc.conf"),
              "[Connection]\nServerURL=https://machine.example\n[Device]\nSOPin=abc123def45\n");
    EXPECT_EQ(store.ReadSecurityOfficerPin(), std::optional<std::string>("abc123def45"));
    EXPECT_NE(UserContent().find("ServerURL=https://user.example"), std::string::npos);
    EXPECT_EQ(UserContent().find("SOPin"), std::string::npos);
}

// Masking with 0777 keeps only the permission bits, and 0600 is read and write for the owner
// alone; the user directory did not exist before the write, so a successful stat also shows it was
// created.
TEST_F(Store, PerUserFileIsPrivateAndItsDirectoryIsCreated)
{
    ConfigStore store(UserFile(), MachineFile());
    ASSERT_TRUE(store.WriteServerURL("http://localhost:8080"));
    struct stat info {};
    ASSERT_EQ(stat(UserFile().utf8_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Store, ServerUrlDefaultsWhenAbsent)
{
    ConfigStore store(UserFile(), MachineFile());
    EXPECT_EQ(store.ReadServerURL(), veltaris::kDefaultServerURL);
    EXPECT_EQ(std::string(veltaris::kDefaultServerURL).rfind("https://", 0), 0u);
}

TEST_F(Store, ReadingWritesNothing)
{
    {
        ConfigStore store(UserFile(), MachineFile());
        store.ReadServerURL();
        store.ReadSecurityOfficerPin();
    }
    // The user directory appears only when something is written, so its absence shows that neither
    // read created a file.
    EXPECT_FALSE(wxDirExists(wxString::FromUTF8(m_dir / "user")));
}

// A null machine or user text means that file is not written; pin is what the store must report.
struct PinCase {
    const char* machine;
    const char* user;
    std::optional<std::string> pin;
};

class SecurityOfficerPin : public Store, public testing::WithParamInterface<PinCase> {};

TEST_P(SecurityOfficerPin, ComesOnlyFromTheStore)
{
    const PinCase& c = GetParam();
    if (c.machine)
        Machine(c.machine);
    if (c.user) {
        // Nothing in the fixture creates the user directory, so it is made here before the user
        // file is written.
        wxFileName::Mkdir(wxString::FromUTF8(m_dir / "user"));
        testsupport::WriteFile(std::string(UserFile().utf8_str()), c.user);
    }
    ConfigStore store(UserFile(), MachineFile());
    EXPECT_EQ(store.ReadSecurityOfficerPin(), c.pin);
}

// Rows: no files gives nullopt; an empty SOPin also gives nullopt; a machine PIN is used when
// there is no user file; a user PIN overrides the machine one; a user PIN alone is enough.
INSTANTIATE_TEST_SUITE_P(
    Table, SecurityOfficerPin,
    testing::Values(PinCase{nullptr, nullptr, std::nullopt},
                    PinCase{"[Device]\nSOPin=\n", nullptr, std::nullopt},
                    PinCase{"[Device]\nSOPin=k3x9q2m7w1z\n", nullptr, "k3x9q2m7w1z"},
                    PinCase{"[Device]\nSOPin=k3x9q2m7w1z\n", "[Device]\nSOPin=userpin0001\n",
                            "userpin0001"},
                    PinCase{nullptr, "[Device]\nSOPin=userpin0001\n", "userpin0001"}));

// ScopedEnv sets the variable for its own scope; an absolute XDG_CONFIG_HOME is used directly as
// the directory.
TEST(StoreLocations, PerUserFileFollowsXdgConfigHome)
{
    ScopedEnv config("XDG_CONFIG_HOME", "/srv/cfg");
    EXPECT_EQ(ConfigStore::UserConfigFile(), "/srv/cfg/Veltaris Device Enroller.conf");
}

TEST(StoreLocations, PerUserFileDefaultsToDotConfig)
{
    ScopedEnv home("HOME", "/home/alice");
    // A null value, an empty value and a relative path must all fall back to HOME/.config; each
    // ScopedEnv ends with its iteration.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative"}) {
        ScopedEnv config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(ConfigStore::UserConfigFile(), "/home/alice/.config/Veltaris Device Enroller.conf");
    }
}

TEST(StoreLocations, MachineWideFileLiesInEtc)
{
    EXPECT_EQ(ConfigStore::MachineConfigFile(), "/etc/Veltaris Device Enroller.conf");
}

// With XDG_CONFIG_HOME pointing to a temporary directory, the default-constructed store writes
// there; only the user file is checked.
TEST(StoreLocations, DefaultStoreUsesBothFiles)
{
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path().c_str());
    {
        ConfigStore store;
        ASSERT_TRUE(store.WriteServerURL("https://written.example"));
    }
    EXPECT_NE(ReadFile(dir / "Veltaris Device Enroller.conf").find("ServerURL=https://written.example"),
              std::string::npos);
}

} // namespace
