#pragma once
// The length of a value handed to a module, as CK_ULONG (32 bits on Windows).
// The program's values (labels, IDs, one certificate) are far shorter than
// 4 GiB; a longer one is cut to what CK_ULONG holds, so that the module never
// reads past the buffer.
#include <cstddef>

#include "krym.h"

inline CK_ULONG ulAttributeLength(size_t uLength)
{
    return uLength > static_cast<CK_ULONG>(-1) ? static_cast<CK_ULONG>(-1) : static_cast<CK_ULONG>(uLength);
}
