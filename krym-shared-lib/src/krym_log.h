#pragma once
// The module layer's process-wide log target. The loader's functions carry no
// log target in their signatures, so the application registers one at start-up;
// until it does, records are dropped.
#include "ILogTarget.h"

void vSetKrymLogTarget(halvor::ILogTarget* pTarget);
halvor::ILogTarget* pGetKrymLogTarget();

// Formats and writes one record through the registered target, if any.
void vKrymLog(int iLevel, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
