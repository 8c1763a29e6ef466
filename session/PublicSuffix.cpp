#include "PublicSuffix.h"

#include <libpsl.h>

namespace veltaris::session {
namespace {

struct LoadedList
{
    psl_ctx_t* loaded = nullptr; // owned
    const psl_ctx_t* active = nullptr;

    LoadedList()
    {
        // The newer of the library's built-in list and the distribution's file.
        loaded = psl_latest(nullptr);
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
