// Configuration of the virtual token from the environment.
#include "vtoken.h"

#include <cstdio>
#include <cstdlib>

namespace vt {
namespace {

std::string sEnv(const char* pszName, const std::string& sDefault)
{
    const char* pszValue = getenv(pszName);
    return pszValue ? std::string(pszValue) : sDefault;
}

// Parses "major.minor" from the variable, and falls back to the default text only when not even
// the major number parses; for example "3" gives 3.0 and "abc" gives the default.
CK_VERSION versionFrom(const char* pszName, const char* pszDefault)
{
    std::string sText = sEnv(pszName, pszDefault);
    unsigned uMajor = 0, uMinor = 0;
    if (sscanf(sText.c_str(), "%u.%u", &uMajor, &uMinor) < 1)
        sscanf(pszDefault, "%u.%u", &uMajor, &uMinor);
    CK_VERSION version;
    version.major = static_cast<CK_BYTE>(uMajor);
    version.minor = static_cast<CK_BYTE>(uMinor);
    return version;
}

} // namespace

std::string sStateDir()
{
    return sEnv("VTOKEN_DIR", "");
}

std::string sManufacturer()
{
    return sEnv("VTOKEN_MANUFACTURER", pszDefaultManufacturer());
}

CK_VERSION cryptokiVersion()
{
    return versionFrom("VTOKEN_CRYPTOKI_VERSION", "2.40");
}

CK_VERSION libraryVersion()
{
    return versionFrom("VTOKEN_LIBRARY_VERSION", "2.0");
}

size_t uKeyTypeLength()
{
    // Any value other than "native" gives 4 bytes, and that includes an unset variable.
    return sEnv("VTOKEN_KEY_TYPE_LENGTH", "4") == "native" ? sizeof(CK_KEY_TYPE) : 4;
}

std::string sKeyShape()
{
    return sEnv("VTOKEN_KEY_SHAPE", "");
}

std::string sSignatureShape()
{
    return sEnv("VTOKEN_SIGNATURE_SHAPE", "");
}

bool bHandlesPerSession()
{
    // Handles are per session only for the exact text "per-session"; an unset variable or any
    // other value gives false.
    return sEnv("VTOKEN_HANDLES", "") == "per-session";
}

} // namespace vt
