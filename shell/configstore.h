#pragma once
// The configuration store: the per-user file takes every write,
// the machine-wide file is the read fallback for values the user file lacks.
//
// Linux locations (INI format, wxFileConfig):
//   per-user:     $XDG_CONFIG_HOME/Veltaris Device Enroller.conf
//                 ($XDG_CONFIG_HOME defaults to ~/.config)
//   machine-wide: /etc/Veltaris Device Enroller.conf
// Windows (registry, wxRegConfig):
//   per-user:     HKEY_CURRENT_USER\Software\Veltaris Device Enroller
//   machine-wide: HKEY_LOCAL_MACHINE\Software\Veltaris Device Enroller
//
// The store is not kept open: open a ConfigStore, read or write, let it go
// (writes reach the per-user file when the object is destroyed or on Flush).
#include <memory>
#include <optional>
#include <string>

#include <wx/string.h>

class wxConfigBase;

namespace veltaris {

// Paths in the store.
inline const char* const kServerURLPath = "/Connection/ServerURL";
inline const char* const kSOPinPath = "/Device/SOPin";
// The number of digits of the PINs that a list enrollment draws.
inline const char* const kPinLengthPath = "/Batch/PinLength";

// The server base URL used when the store has none.
inline const char* const kDefaultServerURL = "https://enroll.veltaris.example";

class ConfigStore {
public:
    // The program's store: UserConfigFile() and MachineConfigFile(); on
    // Windows the two registry keys.
    ConfigStore();
    // A store over two given files (tests; never the real /etc).
    ConfigStore(const wxString& userFile, const wxString& machineFile);
    ~ConfigStore();
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // $XDG_CONFIG_HOME (or ~/.config when it is unset, empty or relative)
    // + "/<application name>.conf".
    static wxString UserConfigFile();
    // "/etc/<application name>.conf".
    static wxString MachineConfigFile();

    // A text value; false (and `value` untouched) when neither file has it.
    bool Read(const wxString& path, wxString* value) const;
    // Writes a text value to the per-user file (its directory is created when
    // missing); false when it could not be written.
    bool Write(const wxString& path, const wxString& value);
    // Writes pending changes now.
    bool Flush();

    // "/Connection/ServerURL", or kDefaultServerURL when absent.
    wxString ReadServerURL() const;
    bool WriteServerURL(const wxString& url);

    // "/Device/SOPin" in UTF-8: the security-officer PIN with which new
    // modules are initialised. There is no built-in default: it must be
    // configured (normally by the administrator in the machine-wide file);
    // absent or empty gives std::nullopt. Never show or log it; the result is
    // the one copy that this leaves in the program's memory: take it into a
    // SecretText (secret.h), which wipes it once it is used.
    std::optional<std::string> ReadSecurityOfficerPin() const;

private:
    wxString m_userFile; // empty for the registry
    bool m_dirty = false;
    std::unique_ptr<wxConfigBase> m_config;
};

} // namespace veltaris
