/*
 * Implements the platform seam on POSIX systems with dlopen and dlsym, /proc/self/exe for the
 * program's directory, and getenv. Failure texts are kept per thread in t_sLastError for
 * sKrymPlatformErrorText.
 */
#include "krym_platform.h"
#include "krym_log.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace {
thread_local std::string t_sLastError;
}

KRYM_LIB_HANDLE pOpenKrymPlatformLib(const std::string& sPath)
{
    // RTLD_LOCAL keeps the module's C_* symbols apart from any other module
    // that the process loads.
    void* hLib = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (hLib == nullptr) {
        const char* pszError = dlerror();
        t_sLastError = pszError ? pszError : "unknown error";
        vKrymLog(halvor::LOG_ERROR, "Failed to load %s: %s", sPath.c_str(), t_sLastError.c_str());
    }
    return hLib;
}

void* pFindKrymPlatformSymbol(KRYM_LIB_HANDLE hLib, const char* pszName)
{
    // Clears any earlier error, so that the dlerror below reports only this look-up.
    dlerror();
    void* pSymbol = dlsym(hLib, pszName);
    if (pSymbol == nullptr) {
        const char* pszError = dlerror();
        t_sLastError = pszError ? pszError : "symbol not found";
    }
    return pSymbol;
}

void vCloseKrymPlatformLib(KRYM_LIB_HANDLE hLib)
{
    if (hLib != nullptr)
        dlclose(hLib);
}

std::string sKrymPlatformErrorText()
{
    return t_sLastError;
}

std::string sKrymResourceDir()
{
    // Fails when /proc is missing or the path is longer than PATH_MAX; a
    // result that fills the buffer may be cut short.
    char szPath[PATH_MAX];
    ssize_t iLength = readlink("/proc/self/exe", szPath, sizeof(szPath));
    // readlink adds no terminating zero and cuts long paths silently, so a length that fills the
    // buffer is refused rather than used; a relative result is refused too.
    if (iLength <= 0 || static_cast<size_t>(iLength) >= sizeof(szPath) || szPath[0] != '/')
        return std::string();
    std::string sPath(szPath, static_cast<size_t>(iLength));
    size_t uSlash = sPath.rfind('/');
    // "/opt/app/bin" gives "/opt/app", and an executable in the root, "/bin", gives "/" rather
    // than an empty string.
    return uSlash == 0 ? std::string("/") : sPath.substr(0, uSlash);
}

bool bKrymIsAbsolutePath(const std::string& sPath)
{
    return bKrymIsPosixAbsolutePath(sPath);
}

bool bKrymReadEnvironment(const char* pszName, std::string* psValue)
{
    const char* pszValue = getenv(pszName);
    if (pszValue == nullptr)
        return false;
    *psValue = pszValue;
    return true;
}

const char* pszKrymLibrarySuffix()
{
    return ".so";
}

char cKrymPathSeparator()
{
    return '/';
}
