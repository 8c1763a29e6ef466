// The configuration store on Windows: the current user's registry key takes
// the writes, the local machine's key is read for values the user's lacks.
// Each test runs under an application name of its own, so its keys are
// "Software\<that name>" and the program's own settings are never touched.
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "configstore.h"

namespace {

const std::wstring kTestAppName = L"Veltaris Device Enroller registry test";

// Key() gives Software\<name> and Key(L"Connection") gives Software\<name>\Connection; an empty
// subkey adds no trailing backslash.
std::wstring Key(const std::wstring& subkey = std::wstring())
{
    return L"Software\\" + kTestAppName + (subkey.empty() ? L"" : L"\\" + subkey);
}

// Only opening for read is tried, so a key that exists but denies read access counts as absent.
bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// A key that cannot be opened counts as empty, but one that opens and cannot be queried counts as
// holding something, so an EXPECT_FALSE on it fails rather than passes.
bool KeyHoldsAnything(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0, values = 0;
    const LONG status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                         nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    return status != ERROR_SUCCESS || subkeys > 0 || values > 0;
}

// Accepts only REG_SZ data of at most 512 wide characters including the terminator; a missing key
// or value, another type or a longer value all give nullopt.
std::optional<std::wstring> ReadValue(HKEY root, const std::wstring& subkey, const std::wstring& name)
{
    wchar_t data[512];
    DWORD size = sizeof data;
    if (RegGetValueW(root, Key(subkey).c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

void WriteValue(HKEY root, const std::wstring& subkey, const std::wstring& name, const std::wstring& value)
{
    // The byte count includes the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
    // RegSetKeyValueW creates the subkey if it is absent.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(RegSetKeyValueW(root, Key(subkey).c_str(), name.c_str(), REG_SZ, value.c_str(), bytes),
              ERROR_SUCCESS);
}

// SetUp saves the running application name before replacing it and TearDown restores it, so later
// tests see the original name. Keys are cleared both before and after each test, so leftovers from
// an aborted run cannot change a result.
class RegistryStore : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedName = wxAppConsole::GetInstance()->GetAppName();
        wxAppConsole::GetInstance()->SetAppName(wxString(kTestAppName.c_str()));
        Clear();
    }
    void TearDown() override
    {
        Clear();
        wxAppConsole::GetInstance()->SetAppName(m_savedName);
    }
    // RegDeleteTreeW empties the key and RegDeleteKeyW then removes the key itself; errors are
    // ignored, so clearing an absent key does nothing.
    static void Clear()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, Key().c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, Key().c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, Key().c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, Key().c_str());
    }

private:
    wxString m_savedName;
};

// SetUp left the user's key empty, so the value can only come from the machine key.
TEST_F(RegistryStore, ValueOnlyInTheMachineKeyIsRead)
{
    WriteValue(HKEY_LOCAL_MACHINE, L"Connection", L"ServerURL", L"https://machine.example");
    EXPECT_EQ(veltaris::ConfigStore().ReadServerURL(), "https://machine.example");
}

// The writing store is destroyed in its own scope, so the registry is checked only after it is
// gone.
TEST_F(RegistryStore, AWriteGoesToTheUserKeyAndWinsFromThenOn)
{
    WriteValue(HKEY_LOCAL_MACHINE, L"Connection", L"ServerURL", L"https://machine.example");
    {
        veltaris::ConfigStore store;
        ASSERT_TRUE(store.WriteServerURL("https://mine.example"));
    }
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, L"Connection", L"ServerURL"), L"https://mine.example");
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, L"Connection", L"ServerURL"), L"https://machine.example");
    EXPECT_EQ(veltaris::ConfigStore().ReadServerURL(), "https://mine.example");
}

TEST_F(RegistryStore, AbsentValueGivesTheDefaultAndReadingWritesNothing)
{
    {
        veltaris::ConfigStore store;
        EXPECT_EQ(store.ReadServerURL(), veltaris::kDefaultServerURL);
        EXPECT_EQ(store.ReadSecurityOfficerPin(), std::nullopt);
    }
    // The toolkit opens (and so creates) the user's key; nothing is written
    // into it.
    EXPECT_FALSE(KeyHoldsAnything(HKEY_CURRENT_USER, Key()));
    // Reading never creates the machine key.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Key()));
}

TEST_F(RegistryStore, SecurityOfficerPinFromTheMachineKey)
{
    WriteValue(HKEY_LOCAL_MACHINE, L"Device", L"SOPin", L"so-secret-4711");
    EXPECT_EQ(veltaris::ConfigStore().ReadSecurityOfficerPin(), std::optional<std::string>("so-secret-4711"));
}

} // namespace
