#include "krym_platform.h"

namespace {
bool bIsWindowsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool bIsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

bool bKrymIsPosixAbsolutePath(const std::string& sPath)
{
    return !sPath.empty() && sPath[0] == '/';
}

bool bKrymIsWindowsAbsolutePath(const std::string& sPath)
{
    // "\\server\share\...", "\\?\C:\..." and "\\.\..." (the latter two are UNC
    // forms as well): two separators, then a name.
    if (sPath.size() > 2 && bIsWindowsSeparator(sPath[0]) && bIsWindowsSeparator(sPath[1]))
        return !bIsWindowsSeparator(sPath[2]);
    // "C:\..." or "C:/...". "C:dir" is relative to drive C's current
    // directory, "\dir" to the current drive.
    return sPath.size() > 2 && bIsDriveLetter(sPath[0]) && sPath[1] == ':' && bIsWindowsSeparator(sPath[2]);
}
