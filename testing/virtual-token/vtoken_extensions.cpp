// The maker's 15 extension entry points. They only have to exist: the
// program looks them up to recognise a complete library and never calls them.
// VTOKEN_WITHOUT_FREE_DEVICE_LIST leaves out the last one; VTOKEN_PLAIN
// builds a library of another maker without any.
#include "vtoken.h"

#ifndef VTOKEN_PLAIN
VT_EXPORT unsigned int u32GetTokenConfig(void) { return 0; }
VT_EXPORT unsigned int u32SetMaxLoginFailCnt(void) { return 0; }
VT_EXPORT unsigned int u32SetSessionTimeout(void) { return 0; }
VT_EXPORT unsigned int u32SetPasswordLengths(void) { return 0; }
VT_EXPORT unsigned int u32SetBitOptions(void) { return 0; }
VT_EXPORT unsigned int u32FactoryReset(void) { return 0; }
VT_EXPORT unsigned int u32BackupStorage(void) { return 0; }
VT_EXPORT unsigned int u32RestoreStorage(void) { return 0; }
VT_EXPORT int bReadLogEntries(void) { return 0; }
VT_EXPORT void* pOpenPort(void) { return nullptr; }
VT_EXPORT void vClosePort(void) {}
VT_EXPORT int bWrite(void) { return 0; }
VT_EXPORT int bRead(void) { return 0; }
VT_EXPORT void* pListDevices(void) { return nullptr; }
#ifndef VTOKEN_WITHOUT_FREE_DEVICE_LIST
VT_EXPORT void vFreeDeviceList(void) {}
#endif
#endif

const char* vt::pszDefaultManufacturer()
{
#ifdef VTOKEN_PLAIN
    return "Virtual Token Project";
#else
    return "Halvorstanique";
#endif
}
