// Loads the module library once, as the program does at start-up, and
// prints what happened, so that each load runs in a process of its own.
//   krym_load_probe            -> iLoadKrymLib(&g_hKrymLib)
//   krym_load_probe lib PATH   -> iLoadLib(&g_hKrymLib, &g_pFunctionList, PATH)
// Output lines: "LOG <level> <text>", then "RESULT <n>", "LIST set|null",
// "HANDLE set|null", "COUNT <n>".
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "LogFormat.h"
#include "krym.h"

namespace {
class PrintingLog : public halvor::ILogTarget {
public:
    void log(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        halvor::vLogFormatted(*this, level, format, args);
        va_end(args);
    }
    void log(int level, const std::string& text) override { printf("LOG %d %s\n", level, text.c_str()); }
};
} // namespace

int main(int argc, char** argv)
{
    PrintingLog log;
    vSetKrymLogTarget(&log);
    int result = argc == 3 && strcmp(argv[1], "lib") == 0
                     ? iLoadLib(&g_hKrymLib, &g_pFunctionList, argv[2])
                     : iLoadKrymLib(&g_hKrymLib);
    printf("RESULT %d\nLIST %s\nHANDLE %s\nCOUNT %d\n", result, g_pFunctionList ? "set" : "null",
           g_hKrymLib ? "set" : "null", KrymExtensionTable.u8Count);
    vSetKrymLogTarget(nullptr);
    return 0;
}
