#pragma once
// Keeping the data directory private to its user: it holds the log files,
// which name users, modules and the server's answers.
#include <wx/string.h>

namespace veltaris {

// Makes an existing directory private to its user where the system has
// POSIX permissions: a directory that the user owns loses every group and
// other permission (the owner's stay as they are); one that another user owns
// is left alone (the log files in it are private to their user all the
// same). Returns a note for the log when the directory was open to others:
// what was done, or why it could not be; empty when it was private already.
// On Windows the directory lies in the user's roaming application data,
// whose access list admits the user (and the system and administrators)
// only: nothing is changed and the note is always empty.
wxString MakeDirectoryPrivate(const wxString& dir);

} // namespace veltaris
