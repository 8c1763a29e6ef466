/*
 * GetModuleHandleW only looks up a DLL that is already loaded and adds no reference count.
 */
#include "platform_library.h"

#include <windows.h>

bool platformLibraryResident()
{
    return GetModuleHandleW(L"webauthn.dll") != nullptr;
}
