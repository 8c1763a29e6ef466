/*
 * Keeps the log target in an atomic pointer, so any thread may set or read it. vKrymLog drops
 * records while none is set and otherwise formats them through vLogFormatted.
 */
#include "krym_log.h"

#include <atomic>
#include <cstdarg>

#include "LogFormat.h"

namespace {
std::atomic<halvor::ILogTarget*> s_pLogTarget{nullptr};
}

void vSetKrymLogTarget(halvor::ILogTarget* pTarget)
{
    s_pLogTarget.store(pTarget);
}

halvor::ILogTarget* pGetKrymLogTarget()
{
    return s_pLogTarget.load();
}

void vKrymLog(int iLevel, const char* pszFormat, ...)
{
    halvor::ILogTarget* pTarget = s_pLogTarget.load();
    if (pTarget == nullptr)
        return;
    va_list args;
    va_start(args, pszFormat);
    halvor::vLogFormatted(*pTarget, iLevel, pszFormat, args);
    va_end(args);
}
