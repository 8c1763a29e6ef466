/*
 * Asks dlopen with RTLD_NOLOAD whether the library is already mapped, then drops the reference
 * that the probe gained.
 */
#include "platform_library.h"

#include <dlfcn.h>

bool platformLibraryResident()
{
    void *handle = dlopen("libwebauthn.so", RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}
