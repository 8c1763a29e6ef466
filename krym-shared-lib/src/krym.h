#pragma once
// Loading of the security module's PKCS#11 library and the process-wide
// function list through which every module operation calls it.
#include <p11-kit/pkcs11.h>

#include "krym_log.h"
#include "krym_platform.h"

// Number of the vendor's extension entry points.
enum { KRYM_EXTENSION_COUNT = 15 };

// The vendor's extension entry points, looked up only to decide whether the
// maker's library is complete; nothing calls them.
struct KrymExtensionTableType {
    unsigned char u8Count;
    void* apEntries[KRYM_EXTENSION_COUNT];
};

extern CK_FUNCTION_LIST_PTR g_pFunctionList;
extern KRYM_LIB_HANDLE g_hKrymLib;
extern KrymExtensionTableType KrymExtensionTable;

// Results of iLoadLib and iLoadKrymLib.
enum {
    KRYM_LOAD_OK = 0,
    KRYM_LOAD_NOT_LOADED = 1,        // does not load or yields no function list
    KRYM_LOAD_UNUSABLE = 2,          // version, C_Initialize, C_GetInfo or too old
    KRYM_LOAD_EXTENSION_MISSING = 3  // the maker's library lacks an extension
};

// Chooses the library (KRYM_LIBRARY, else "krym" + suffix in the program's
// directory), loads it into g_pFunctionList and stores the handle through
// phLib. KRYM_LIBRARY counts only as an absolute path: a relative (or empty)
// one is refused and nothing is loaded. When the configured library fails,
// the program directory's library is tried once. Never loads from the
// current working directory: when the program's directory cannot be found,
// only an absolute KRYM_LIBRARY is tried.
int iLoadKrymLib(KRYM_LIB_HANDLE* phLib);

// Loads the library at the UTF-8 path and checks it; see KRYM_LOAD_*.
int iLoadLib(KRYM_LIB_HANDLE* phLib, CK_FUNCTION_LIST_PTR* ppFunctionList, const char* pszPath);

// C_GetFunctionList of the loaded library; NULL when missing or failing.
CK_FUNCTION_LIST_PTR pGetFunctionListPtr(KRYM_LIB_HANDLE hLib);

// Default library path: the program's directory + "krym" + suffix; empty when
// the program's directory cannot be found.
std::string sKrymDefaultLibraryPath();
