/*
 * Replaces a file on POSIX. The text goes to a uniquely named temporary file beside the target,
 * made with mode 0600, written in full and synced; the file is then renamed over the target, and
 * the directory is synced so the rename lasts. A failure up to the rename removes the temporary
 * file and leaves the target as it was.
 */
#include "ReportFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProcedureText.h"

namespace veltaris {

namespace {

std::string DirectoryOf(const std::string& path)
{
    // For example, "report.csv" gives ".", "/r.csv" gives "/" and "a/b/r.csv" gives "a/b".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A write cut short by a signal is tried again. A write of zero bytes counts as failure,
        // so the loop cannot spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Failure(const char* what, const std::string& path, int error)
{
    return FormatTr("%s %s: %s", Tr(what).c_str(), path.c_str(), std::strerror(error));
}

} // namespace

std::string ReplaceFilePrivately(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".new-XXXXXX";
    const int fd = mkstemp(temporary.data()); // mode 0600
    if (fd < 0)
        return Failure("Could not create a file beside", path, errno);
    // mkstemp's mode is 0600 whatever the umask; fchmod keeps it so on
    // systems where it is not.
    const bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // errno is saved before close can overwrite it. It is used when the failure came from the
    // write steps rather than from close.
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        unlink(temporary.c_str());
        return Failure("Could not write the file beside", path, written ? errno : writeError);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return Failure("Could not replace", path, error);
    }
    const int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        // The result is ignored, because the file has already been renamed into place.
        fsync(dir);
        close(dir);
    }
    return {};
}

} // namespace veltaris
