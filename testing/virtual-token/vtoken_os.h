#pragma once
// The file operations of the state directory that differ between POSIX and
// Windows; one implementation per system, chosen by the build.
#include <string>

namespace vt {

// Opens a file for appending, creating it when missing; -1 on failure.
int iOpenForAppend(const std::string& sPath);
// Creates and opens a new file named like sTemplate (its "XXXXXX" end is
// replaced in place), not inherited by child processes; -1 on failure.
int iCreateUnique(std::string& sTemplate);
// Writes the file's data through to the disk.
bool bSyncFile(int iFd);
// Makes a rename in the directory of sPath durable.
void vSyncDirectory(const std::string& sPath);
// Puts sFrom in the place of sTo in one step (sTo may exist).
bool bReplaceFile(const std::string& sFrom, const std::string& sTo);

} // namespace vt
