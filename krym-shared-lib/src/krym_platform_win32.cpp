/*
 * Implements the platform seam on Windows with the wide-character API. UTF-8 paths and names are
 * converted to UTF-16 for LoadLibraryW, GetModuleFileNameW and GetEnvironmentVariableW, and
 * results are converted back to UTF-8. Failure texts come from FormatMessageW and are kept per
 * thread in t_sLastError.
 */
#include "krym_platform.h"
#include "krym_log.h"

#include <windows.h>

namespace {
thread_local std::string t_sLastError;

std::wstring wsFromUtf8(const std::string& sText)
{
    // With a length of -1 the count includes the terminating zero: "abc" gives 4, and the resize
    // below drops the zero to leave 3 characters. A failed conversion gives an empty string.
    int iCount = MultiByteToWideChar(CP_UTF8, 0, sText.c_str(), -1, nullptr, 0);
    if (iCount <= 0)
        return std::wstring();
    std::wstring wsText(static_cast<size_t>(iCount), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, sText.c_str(), -1, &wsText[0], iCount);
    wsText.resize(static_cast<size_t>(iCount - 1));
    return wsText;
}

std::string sUtf8From(const std::wstring& wsText)
{
    int iCount = WideCharToMultiByte(CP_UTF8, 0, wsText.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (iCount <= 0)
        return std::string();
    std::string sText(static_cast<size_t>(iCount), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wsText.c_str(), -1, &sText[0], iCount, nullptr, nullptr);
    sText.resize(static_cast<size_t>(iCount - 1));
    return sText;
}

std::string sSystemErrorText(DWORD dwError)
{
    wchar_t* pwszText = nullptr;
    // The system allocates the text, which LocalFree releases below; when there is no message, the
    // error number is used instead.
    DWORD dwLength = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                        | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, dwError, 0, reinterpret_cast<LPWSTR>(&pwszText), 0, nullptr);
    if (dwLength == 0 || pwszText == nullptr)
        return "error " + std::to_string(dwError);
    std::string sText = sUtf8From(std::wstring(pwszText, dwLength));
    LocalFree(pwszText);
    // System messages end in a line break, which would otherwise land inside the log record.
    while (!sText.empty() && (sText.back() == '\n' || sText.back() == '\r'))
        sText.pop_back();
    return sText;
}
} // namespace

KRYM_LIB_HANDLE pOpenKrymPlatformLib(const std::string& sPath)
{
    HMODULE hLib = LoadLibraryW(wsFromUtf8(sPath).c_str());
    if (hLib == nullptr) {
        t_sLastError = sSystemErrorText(GetLastError());
        vKrymLog(halvor::LOG_ERROR, "Failed to load %s: %s", sPath.c_str(), t_sLastError.c_str());
    }
    return reinterpret_cast<KRYM_LIB_HANDLE>(hLib);
}

void* pFindKrymPlatformSymbol(KRYM_LIB_HANDLE hLib, const char* pszName)
{
    FARPROC pfn = GetProcAddress(reinterpret_cast<HMODULE>(hLib), pszName);
    if (pfn == nullptr)
        t_sLastError = sSystemErrorText(GetLastError());
    return reinterpret_cast<void*>(pfn);
}

void vCloseKrymPlatformLib(KRYM_LIB_HANDLE hLib)
{
    if (hLib != nullptr)
        FreeLibrary(reinterpret_cast<HMODULE>(hLib));
}

std::string sKrymPlatformErrorText()
{
    return t_sLastError;
}

std::string sKrymResourceDir()
{
    std::wstring wsPath(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means the path was cut, so the buffer doubles, from
        // 260 to 520 and so on, until the whole path fits.
        DWORD dwLength = GetModuleFileNameW(nullptr, &wsPath[0], static_cast<DWORD>(wsPath.size()));
        if (dwLength == 0)
            return std::string();
        if (dwLength < wsPath.size()) {
            wsPath.resize(dwLength);
            break;
        }
        wsPath.resize(wsPath.size() * 2);
    }
    size_t uSlash = wsPath.find_last_of(L"\\/");
    if (uSlash == std::wstring::npos)
        return std::string();
    std::string sDir = sUtf8From(wsPath.substr(0, uSlash));
    // The separator is appended so that a drive root passes the check: for "C:\krym.exe", sDir is
    // "C:" and is tested as "C:\".
    return bKrymIsAbsolutePath(sDir + '\\') ? sDir : std::string();
}

bool bKrymIsAbsolutePath(const std::string& sPath)
{
    return bKrymIsWindowsAbsolutePath(sPath);
}

bool bKrymReadEnvironment(const char* pszName, std::string* psValue)
{
    // The wide environment: getenv gives the ANSI code page's text. The
    // size asked for includes the terminating zero, so a set variable never
    // answers 0, not even an empty one.
    const std::wstring wsName = wsFromUtf8(pszName);
    DWORD dwSize = GetEnvironmentVariableW(wsName.c_str(), nullptr, 0);
    if (dwSize == 0)
        return false;
    std::wstring wsValue(dwSize, L'\0');
    DWORD dwLength = GetEnvironmentVariableW(wsName.c_str(), &wsValue[0], dwSize);
    // A value that grew between the two calls no longer fits and is reported as unset.
    if (dwLength >= dwSize)
        return false;
    wsValue.resize(dwLength);
    *psValue = sUtf8From(wsValue);
    return true;
}

const char* pszKrymLibrarySuffix()
{
    return ".dll";
}

char cKrymPathSeparator()
{
    return '\\';
}
