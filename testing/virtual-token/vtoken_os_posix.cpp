/*
 * Implements the state directory's file operations with POSIX calls: open and mkostemp with
 * close-on-exec, fsync for a file and for its directory, and rename to replace a file in one step.
 */
#include "vtoken_os.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace vt {

int iOpenForAppend(const std::string& sPath)
{
    return open(sPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

int iCreateUnique(std::string& sTemplate)
{
    return mkostemp(&sTemplate[0], O_CLOEXEC);
}

bool bSyncFile(int iFd)
{
    return fsync(iFd) == 0;
}

void vSyncDirectory(const std::string& sPath)
{
    const size_t uSlash = sPath.rfind('/');
    // A path with no slash syncs the current directory, and "a/b" syncs "a/".
    const std::string sDir = uSlash == std::string::npos ? "." : sPath.substr(0, uSlash + 1);
    int iFd = open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd >= 0) {
        fsync(iFd);
        close(iFd);
    }
}

bool bReplaceFile(const std::string& sFrom, const std::string& sTo)
{
    return rename(sFrom.c_str(), sTo.c_str()) == 0;
}

} // namespace vt
