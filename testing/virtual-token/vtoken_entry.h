#pragma once
#include "vtoken.h"

#include <cstring>

// Start of every entry point: the library lock and the initialised check.
// (Counting, tracing and injected failures happen before, in the call gate.)
#define VT_ENTER()                                                       \
    std::lock_guard<std::mutex> lock_(vt::state().mutex);                \
    if (!vt::state().initialized)                                        \
        return CKR_CRYPTOKI_NOT_INITIALIZED

// Session lookup inside an entry point.
#define VT_SESSION(var, handle)                                          \
    vt::Session* var = vt::pSession(handle);                             \
    if (var == nullptr)                                                  \
        return CKR_SESSION_HANDLE_INVALID;                               \
    vt::Token* var##Token = vt::pSessionToken(*var);                     \
    if (var##Token == nullptr)                                           \
        return CKR_DEVICE_REMOVED

inline void vtPad(unsigned char* pOut, size_t size, const std::string& sText)
{
    memset(pOut, ' ', size);
    memcpy(pOut, sText.data(), sText.size() < size ? sText.size() : size);
}
