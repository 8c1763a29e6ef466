#include "webauthn_os.h"

void *webauthn_os_open_library(void)
{
    /* Only the system directory: a copy planted next to the program or in
       the working directory is never picked up. */
    return (void *)LoadLibraryExW(L"webauthn.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void *webauthn_os_find_symbol(void *library, const char *name)
{
    return (void *)GetProcAddress((HMODULE)library, name);
}

void webauthn_os_close_library(void *library)
{
    FreeLibrary((HMODULE)library);
}

HWND webauthn_os_parent_window(void)
{
    return GetForegroundWindow();
}
