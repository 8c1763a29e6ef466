#include "PublicSuffix.h"

#include <libpsl.h>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <string>
#endif

namespace veltaris::session {
namespace {

#ifdef _WIN32
// Windows has no system copy of the list: the program ships one beside its
// executable. Opened through the wide-character name so that a program
// directory outside the ANSI code page works.
std::wstring ProgramDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2); // a long path: the name was cut
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

psl_ctx_t* LoadListBesideProgram()
{
    const std::wstring directory = ProgramDirectory();
    if (directory.empty())
        return nullptr;
    FILE* stream = _wfopen((directory + L"public_suffix_list.dat").c_str(), L"r");
    if (stream == nullptr)
        return nullptr;
    psl_ctx_t* list = psl_load_fp(stream);
    fclose(stream);
    return list;
}
#endif

struct LoadedList
{
    psl_ctx_t* loaded = nullptr; // owned
    const psl_ctx_t* active = nullptr;

    LoadedList()
    {
#ifdef _WIN32
        loaded = LoadListBesideProgram();
#else
        // The newer of the library's built-in list and the distribution's file.
        loaded = psl_latest(nullptr);
#endif
        active = loaded != nullptr ? loaded : psl_builtin();
    }
    ~LoadedList() { psl_free(loaded); }
    LoadedList(const LoadedList&) = delete;
    LoadedList& operator=(const LoadedList&) = delete;
};

const psl_ctx_t* PublicSuffixList()
{
    static const LoadedList list;
    return list.active;
}

} // namespace

bool IsPublicSuffix(const std::string& domain)
{
    const psl_ctx_t* list = PublicSuffixList();
    if (list == nullptr)
        return true;
    return psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY) != 0;
}

} // namespace veltaris::session
