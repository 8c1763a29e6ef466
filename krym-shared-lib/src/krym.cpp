/*
 * Loads a PKCS#11 module library into process-wide state and vets it before use. iLoadKrymLib
 * picks a path and hands it to iLoadLib. That path is KRYM_LIBRARY when it is absolute, then the
 * program directory's library. iLoadLib opens the library, fetches its function list, checks the
 * interface version, initialises it, reads its information through rvProbeLibrary and looks up the
 * vendor extensions into KrymExtensionTable. Each refusal after the open closes the library again,
 * and the handle reaches the caller only on success.
 */
#include "krym.h"

#include <cstring>
#include <string>

CK_FUNCTION_LIST_PTR g_pFunctionList = nullptr;
KRYM_LIB_HANDLE g_hKrymLib = nullptr;
KrymExtensionTableType KrymExtensionTable = {0, {nullptr}};

namespace {

const char s_szMaker[] = "Halvorstanique";
// The length excludes the terminating zero, so bIsMaker compares the name as a prefix of the
// blank-padded, unterminated manufacturerID field.
const size_t s_uMakerLength = sizeof(s_szMaker) - 1;

// Extension names in slot order.
const char* const s_apszExtensionNames[KRYM_EXTENSION_COUNT] = {
    "u32GetTokenConfig", "u32SetMaxLoginFailCnt", "u32SetSessionTimeout", "u32SetPasswordLengths",
    "u32SetBitOptions",  "u32FactoryReset",       "u32BackupStorage",     "u32RestoreStorage",
    "bReadLogEntries",   "pOpenPort",             "vClosePort",           "bWrite",
    "bRead",             "pListDevices",          "vFreeDeviceList"};

// Slots in the order in which they are looked up: bReadLogEntries right after
// u32SetBitOptions.
const int s_aiLookupOrder[KRYM_EXTENSION_COUNT] = {0, 1, 2, 3, 4, 8, 5, 6, 7, 9, 10, 11, 12, 13, 14};

bool bHasExtension(const std::string& sPath)
{
    // True only when a dot follows the last separator: "/opt/x.d/krym" gets the suffix appended,
    // while "C:\x\krym.dll" and "krym.so.1" are opened as given.
    size_t uName = sPath.find_last_of("/\\");
    size_t uDot = sPath.rfind('.');
    return uDot != std::string::npos && (uName == std::string::npos || uDot > uName);
}

// This is the shared exit for an opened but refused library. It clears the caller's function list,
// so no pointer into the unloaded library remains, closes the library and passes iResult through.
int iRefuse(KRYM_LIB_HANDLE hLib, CK_FUNCTION_LIST_PTR* ppFunctionList, int iResult)
{
    *ppFunctionList = nullptr;
    vCloseKrymPlatformLib(hLib);
    return iResult;
}

bool bIsMaker(const CK_INFO& info)
{
    return memcmp(info.manufacturerID, s_szMaker, s_uMakerLength) == 0;
}

bool bIsTooOld(const CK_VERSION& version)
{
    // Versions below 1.6 count as too old: 0.9 and 1.5 are, 1.6 and 2.0 are not.
    return version.major == 0 || (version.major == 1 && version.minor < 6);
}

// Initialises the library, reads its information and finalises it again.
CK_RV rvProbeLibrary(CK_FUNCTION_LIST_PTR pList, bool* pbMaker)
{
    CK_INFO info;
    memset(&info, 0, sizeof(info));
    CK_RV rv = pList->C_GetInfo(&info);
    if (rv == CKR_OK) {
        *pbMaker = bIsMaker(info);
        if (*pbMaker && bIsTooOld(info.libraryVersion)) {
            vKrymLog(halvor::LOG_ERROR, "Krym library version too old.");
            rv = CKR_VENDOR_DEFINED;
        } else if (!*pbMaker) {
            vKrymLog(halvor::LOG_INFO, "Library manufacturer: %.*s",
                     static_cast<int>(sizeof(info.manufacturerID)), info.manufacturerID);
        }
    }
    // This runs whatever C_GetInfo returned, so the library that iLoadLib initialised is finalised
    // again before the load result is known.
    pList->C_Finalize(nullptr);
    return rv;
}

void vLookUpExtensions(KRYM_LIB_HANDLE hLib)
{
    for (int iSlot : s_aiLookupOrder)
        KrymExtensionTable.apEntries[iSlot] = pFindKrymPlatformSymbol(hLib, s_apszExtensionNames[iSlot]);
}

int iFirstMissingExtension()
{
    // The scan goes in slot order, not lookup order, so the number logged is an index into
    // s_apszExtensionNames.
    for (int iSlot = 0; iSlot < KRYM_EXTENSION_COUNT; ++iSlot)
        if (KrymExtensionTable.apEntries[iSlot] == nullptr)
            return iSlot;
    return -1;
}

} // namespace

std::string sKrymDefaultLibraryPath()
{
    const std::string sDir = sKrymResourceDir();
    if (sDir.empty())
        return std::string();
    // On POSIX, "/opt/app" gives "/opt/app/krym.so".
    return sDir + cKrymPathSeparator() + "krym" + pszKrymLibrarySuffix();
}

CK_FUNCTION_LIST_PTR pGetFunctionListPtr(KRYM_LIB_HANDLE hLib)
{
    void* pSymbol = pFindKrymPlatformSymbol(hLib, "C_GetFunctionList");
    if (pSymbol == nullptr)
        return nullptr;
    CK_C_GetFunctionList pfnGetFunctionList = reinterpret_cast<CK_C_GetFunctionList>(pSymbol);
    CK_FUNCTION_LIST_PTR pList = nullptr;
    CK_RV rv = pfnGetFunctionList(&pList);
    if (rv != CKR_OK && pList == nullptr)
        vKrymLog(halvor::LOG_ERROR, "C_GetFunctionList failed...error no = 0x%lx", rv);
    return pList;
}

int iLoadLib(KRYM_LIB_HANDLE* phLib, CK_FUNCTION_LIST_PTR* ppFunctionList, const char* pszPath)
{
    vKrymLog(halvor::LOG_INFO, "Loading module at %s", pszPath);
    std::string sPath(pszPath);
    // On POSIX, "/opt/krym" is opened as "/opt/krym.so".
    if (!bHasExtension(sPath))
        sPath += pszKrymLibrarySuffix();
    KRYM_LIB_HANDLE hLib = pOpenKrymPlatformLib(sPath);
    if (hLib == nullptr)
        return KRYM_LOAD_NOT_LOADED;

    *ppFunctionList = pGetFunctionListPtr(hLib);
    CK_FUNCTION_LIST_PTR pList = *ppFunctionList;
    if (pList == nullptr)
        return iRefuse(hLib, ppFunctionList, KRYM_LOAD_NOT_LOADED);

    // Only the 2.x interface is accepted: 2.20 loads with the warning below, while 3.0 is refused.
    if (pList->version.major != 2) {
        vKrymLog(halvor::LOG_ERROR, "PKCS#11 version is not supported.");
        return iRefuse(hLib, ppFunctionList, KRYM_LOAD_UNUSABLE);
    }
    if (pList->version.minor < 40)
        vKrymLog(halvor::LOG_FAILURE, "PKCS#11 version is old: %d", pList->version.minor);

    CK_C_INITIALIZE_ARGS initArgs;
    memset(&initArgs, 0, sizeof(initArgs));
    initArgs.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = pList->C_Initialize(&initArgs);
    if (rv != CKR_OK) {
        vKrymLog(halvor::LOG_ERROR, "C_Initialize failed %lx", rv);
        return iRefuse(hLib, ppFunctionList, KRYM_LOAD_UNUSABLE);
    }

    bool bMaker = false;
    rv = rvProbeLibrary(pList, &bMaker);
    if (rv != CKR_OK) {
        vKrymLog(halvor::LOG_ERROR, "Library load failed %lx", rv);
        return iRefuse(hLib, ppFunctionList, KRYM_LOAD_UNUSABLE);
    }

    // Every library's extensions are looked up, but only the maker's library must have them all;
    // for others u8Count is 0.
    vLookUpExtensions(hLib);
    if (bMaker) {
        KrymExtensionTable.u8Count = KRYM_EXTENSION_COUNT;
        int iMissing = iFirstMissingExtension();
        if (iMissing >= 0) {
            *ppFunctionList = nullptr;
            vKrymLog(halvor::LOG_ERROR, "Function not found: %d", iMissing);
            vCloseKrymPlatformLib(hLib);
            return KRYM_LOAD_EXTENSION_MISSING;
        }
    } else {
        KrymExtensionTable.u8Count = 0;
    }

    *phLib = hLib;
    return KRYM_LOAD_OK;
}

int iLoadKrymLib(KRYM_LIB_HANDLE* phLib)
{
    std::string sConfigured;
    // An unset variable goes straight to the default path, while a set but empty one is not
    // absolute and is refused below.
    const bool bConfigured = bKrymReadEnvironment("KRYM_LIBRARY", &sConfigured);
    // A relative name would be looked up from the working directory (or the
    // loader's search path): whoever controls that would choose the module.
    if (bConfigured && !bKrymIsAbsolutePath(sConfigured)) {
        vKrymLog(halvor::LOG_ERROR,
                 "KRYM_LIBRARY must name the module library by an absolute path, not \"%s\"; "
                 "no module library is loaded.",
                 sConfigured.c_str());
        return KRYM_LOAD_NOT_LOADED;
    }

    int iResult = KRYM_LOAD_NOT_LOADED;
    if (bConfigured) {
        // When the configured library fails, the default one is tried, and this result is kept for
        // when no default path exists.
        iResult = iLoadLib(phLib, &g_pFunctionList, sConfigured.c_str());
        if (iResult == KRYM_LOAD_OK)
            return iResult;
    }
    // The program's own copy, never whatever lies in the working directory.
    const std::string sDefaultPath = sKrymDefaultLibraryPath();
    if (sDefaultPath.empty()) {
        vKrymLog(halvor::LOG_ERROR,
                 "The program's directory cannot be found; the module library krym%s in it is not "
                 "loaded.",
                 pszKrymLibrarySuffix());
        // This returns the configured library's failure code, or KRYM_LOAD_NOT_LOADED when none
        // was configured.
        return iResult;
    }
    return iLoadLib(phLib, &g_pFunctionList, sDefaultPath.c_str());
}
