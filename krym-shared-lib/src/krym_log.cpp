#include "krym_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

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
    char szText[2048];
    va_list args;
    va_start(args, pszFormat);
    int iLength = vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    if (iLength < 0)
        return;
    pTarget->log(iLevel, std::string(szText));
}
