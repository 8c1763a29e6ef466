#pragma once
// Platform seam of the loader: dynamic loading and the program's resource
// directory. One implementation per operating system, chosen by the build.
#include <string>

typedef void* KRYM_LIB_HANDLE;

// Loads the library at the UTF-8 path; NULL on failure (the failure and the
// system's error text are logged).
KRYM_LIB_HANDLE pOpenKrymPlatformLib(const std::string& sPath);
void* pFindKrymPlatformSymbol(KRYM_LIB_HANDLE hLib, const char* pszName);
void vCloseKrymPlatformLib(KRYM_LIB_HANDLE hLib);
// The system's text for the last failed load or look-up.
std::string sKrymPlatformErrorText();

// Directory that holds the running executable, without a trailing separator;
// empty when the system cannot tell.
std::string sKrymResourceDir();
// Whether the path names its file without depending on the working directory
// (or, on Windows, on the current drive).
bool bKrymIsAbsolutePath(const std::string& sPath);
// The two systems' rules behind it, in a portable file of their own so that
// each can be checked on any system: "/..." on POSIX systems; on Windows a
// drive path (C:\dir or C:/dir) or a UNC path (\\server\share, \\?\C:\dir),
// not a drive-relative "C:dir" nor a "\dir" on the current drive.
bool bKrymIsPosixAbsolutePath(const std::string& sPath);
bool bKrymIsWindowsAbsolutePath(const std::string& sPath);
// The value of an environment variable in UTF-8; false when it is not set.
bool bKrymReadEnvironment(const char* pszName, std::string* psValue);
// ".so" or ".dll".
const char* pszKrymLibrarySuffix();
char cKrymPathSeparator();
