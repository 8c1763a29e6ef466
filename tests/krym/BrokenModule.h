#pragma once
// A module that answers like a broken one: a copy of the loaded module's
// function list, some of whose entries the test replaces, stands in
// g_pFunctionList for the life of the object. The replacements call on to the
// real module through original(), so everything else keeps working.
#include "krym.h"

namespace krymtest {

class BrokenModule {
public:
    BrokenModule() : m_pSaved(g_pFunctionList), m_copy(*g_pFunctionList)
    {
        s_pOriginal = m_pSaved;
        g_pFunctionList = &m_copy;
    }
    ~BrokenModule()
    {
        g_pFunctionList = m_pSaved;
        s_pOriginal = nullptr;
    }
    BrokenModule(const BrokenModule&) = delete;
    BrokenModule& operator=(const BrokenModule&) = delete;

    // The list in g_pFunctionList: replace its entries.
    CK_FUNCTION_LIST& list() { return m_copy; }
    // The real module's list, for the replacements to call on to.
    static CK_FUNCTION_LIST_PTR original() { return s_pOriginal; }

private:
    static inline CK_FUNCTION_LIST_PTR s_pOriginal = nullptr;
    CK_FUNCTION_LIST_PTR m_pSaved;
    CK_FUNCTION_LIST m_copy;
};

} // namespace krymtest
