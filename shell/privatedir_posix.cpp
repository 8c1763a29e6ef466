/*
 * Tightens the data directory's permissions on POSIX systems. The directory is opened once, and
 * fstat and fchmod both work on that descriptor, which OpenDirectory closes when it leaves scope.
 * MakeDirectoryPrivate returns a translated note for the log on every outcome except an already
 * private directory.
 */
#include "privatedir.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/intl.h>

namespace veltaris {

namespace {

wxString Permissions(mode_t mode)
{
    // Keeps the setuid, setgid and sticky bits along with the permissions: 040755 gives "755".
    return wxString::Format("%03o", static_cast<unsigned>(mode & 07777));
}

wxString SystemError(int error)
{
    return wxString::FromUTF8(strerror(error));
}

// The directory open for fstat and fchmod, so that both concern the same
// directory even when its name is replaced in between.
class OpenDirectory {
public:
    explicit OpenDirectory(const wxString& dir)
        : m_fd(open(dir.fn_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {}
    ~OpenDirectory()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

wxString MakeDirectoryPrivate(const wxString& dir)
{
    OpenDirectory directory(dir);
    struct stat info {};
    // errno still holds the failure of open or fstat when it is read here.
    if (directory.Fd() < 0 || fstat(directory.Fd(), &info) != 0)
        return wxString::Format(_("The permissions of the data directory %s cannot be checked: %s"),
                                dir, SystemError(errno));
    const mode_t openToOthers = info.st_mode & (S_IRWXG | S_IRWXO);
    if (openToOthers == 0)
        return wxString();
    // Ownership is compared with the effective user ID.
    if (info.st_uid != geteuid())
        return wxString::Format(
            _("The data directory %s belongs to another user and is open to others (permissions "
              "%s); it is left as it is."),
            dir, Permissions(info.st_mode));
    // Only the group and other bits are cleared: 0775 becomes 0700, and 01777 becomes 01700.
    const mode_t tightened = info.st_mode & (07777 & ~(S_IRWXG | S_IRWXO));
    if (fchmod(directory.Fd(), tightened) != 0)
        return wxString::Format(
            _("The data directory %s is open to others (permissions %s) and cannot be made "
              "private: %s"),
            dir, Permissions(info.st_mode), SystemError(errno));
    return wxString::Format(
        _("The data directory %s was open to others (permissions %s); its permissions are %s "
          "now."),
        dir, Permissions(info.st_mode), Permissions(tightened));
}

} // namespace veltaris
