#include "vtoken_os.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace vt {

int iOpenForAppend(const std::string& sPath)
{
    return _open(sPath.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

int iCreateUnique(std::string& sTemplate)
{
    // _mktemp_s offers a name only; _O_EXCL makes taking it safe against a
    // writer that picked the same one, so a few attempts suffice.
    const std::string sPattern = sTemplate;
    for (int iAttempt = 0; iAttempt < 100; ++iAttempt) {
        sTemplate = sPattern;
        if (_mktemp_s(&sTemplate[0], sTemplate.size() + 1) != 0)
            return -1;
        int iFd = _open(sTemplate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
        if (iFd >= 0 || errno != EEXIST)
            return iFd;
    }
    return -1;
}

bool bSyncFile(int iFd)
{
    return _commit(iFd) == 0;
}

void vSyncDirectory(const std::string&)
{
    // MoveFileEx with MOVEFILE_WRITE_THROUGH has made the rename durable.
}

bool bReplaceFile(const std::string& sFrom, const std::string& sTo)
{
    return MoveFileExA(sFrom.c_str(), sTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace vt
