/*
 * Escapes wxString text for HTML status lines character by character, using the shared reference
 * table.
 */
#include "htmltext.h"

namespace veltaris {

wxString EscapeHtml(const wxString& text)
{
    wxString out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        // Code points with no reference get null and are copied unchanged.
        if (const char* ref = HtmlReference(static_cast<char32_t>(c.GetValue())))
            out += ref;
        else
            out += c;
    }
    return out;
}

} // namespace veltaris
