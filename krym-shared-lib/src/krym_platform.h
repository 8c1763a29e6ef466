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

// Directory that holds the running executable, without a trailing separator.
std::string sKrymResourceDir();
// ".so" or ".dll".
const char* pszKrymLibrarySuffix();
char cKrymPathSeparator();
