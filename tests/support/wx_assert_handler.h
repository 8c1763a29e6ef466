#pragma once
// Test programs that start the toolkit install this as its assertion handler,
// so that a failed toolkit assertion fails the running test instead of
// showing a dialog or aborting.
#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

namespace veltaris_test {

inline void FailOnAssert(const wxString& file, int line, const wxString& func,
                         const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion failed in " << func.utf8_str() << ": " << cond.utf8_str() << " "
        << msg.utf8_str();
}

} // namespace veltaris_test
