#include "privatedir.h"

namespace veltaris {

wxString MakeDirectoryPrivate(const wxString&)
{
    // A directory made in the user's roaming application data inherits its
    // access list, which admits the user, the system and administrators only.
    return wxString();
}

} // namespace veltaris
