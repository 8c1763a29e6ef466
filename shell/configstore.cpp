#include "configstore.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#ifdef __WXMSW__
#include <wx/msw/regconf.h>
#endif

#include "appinfo.h"
#include "secret.h"

namespace veltaris {

#ifdef __WXMSW__
// "Software\<application name>" under the current user's key takes the writes;
// the same key under the local machine's is read for values the user's lacks.
ConfigStore::ConfigStore()
    : m_config(std::make_unique<wxRegConfig>(AppName(), wxEmptyString, wxEmptyString, wxEmptyString,
                                             wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE))
{
}
#else
ConfigStore::ConfigStore() : ConfigStore(UserConfigFile(), MachineConfigFile()) {}
#endif

ConfigStore::ConfigStore(const wxString& userFile, const wxString& machineFile) : m_userFile(userFile)
{
    auto config = std::make_unique<wxFileConfig>(AppName(), wxEmptyString, userFile, machineFile,
                                                 wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
    // The per-user file is for the user's eyes only.
    config->SetUmask(0077);
    m_config = std::move(config);
}

ConfigStore::~ConfigStore()
{
    Flush();
}

wxString ConfigStore::UserConfigFile()
{
    return wxFileName(XdgBaseDir("XDG_CONFIG_HOME", ".config"), AppName() + ".conf").GetFullPath();
}

wxString ConfigStore::MachineConfigFile()
{
    return wxFileName("/etc", AppName() + ".conf").GetFullPath();
}

bool ConfigStore::Read(const wxString& path, wxString* value) const
{
    return m_config->Read(path, value);
}

bool ConfigStore::Write(const wxString& path, const wxString& value)
{
    if (!m_config->Write(path, value))
        return false;
    m_dirty = true;
    return Flush();
}

bool ConfigStore::Flush()
{
    if (!m_dirty)
        return true;
    // wxFileConfig writes through a temporary file in the file's directory,
    // which a new user may not have yet (XDG: create it, mode 0700).
    if (!m_userFile.empty()) {
        const wxFileName file(m_userFile);
        if (!file.DirExists())
            wxFileName::Mkdir(file.GetPath(), 0700, wxPATH_MKDIR_FULL);
    }
    if (!m_config->Flush())
        return false;
    m_dirty = false;
    return true;
}

wxString ConfigStore::ReadServerURL() const
{
    wxString url;
    if (!Read(kServerURLPath, &url))
        url = wxString::FromUTF8(kDefaultServerURL);
    return url;
}

bool ConfigStore::WriteServerURL(const wxString& url)
{
    return Write(kServerURLPath, url);
}

std::optional<std::string> ConfigStore::ReadSecurityOfficerPin() const
{
    // One named result on every path: it is built in the caller's place, and
    // the UTF-8 conversion, the one other copy made here, is wiped.
    std::optional<std::string> result;
    wxString pin;
    if (Read(kSOPinPath, &pin) && !pin.empty()) {
        wxCharBuffer utf8(pin.utf8_str());
        result.emplace(utf8.data(), utf8.length());
        WipeBytes(utf8.data(), utf8.length());
    }
    return result;
}

} // namespace veltaris
