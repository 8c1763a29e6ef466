#include "webauthn_os.h"

#include <dlfcn.h>
#include <stddef.h>

/* Found through the dynamic loader's search path, like any shared library. */
static const char library_name[] = "libwebauthn.so";

void *webauthn_os_open_library(void)
{
    return dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
}

void *webauthn_os_find_symbol(void *library, const char *name)
{
    return dlsym(library, name);
}

void webauthn_os_close_library(void *library)
{
    dlclose(library);
}

/* The prompt of the software or USB key has no window to attach to. */
HWND webauthn_os_parent_window(void)
{
    return NULL;
}
