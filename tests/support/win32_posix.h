#pragma once
// The few POSIX calls that the tests use, for the Windows build (mingw-w64
// lacks them): environment changes and unique temporary names.
#ifdef _WIN32
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>

// The C runtime's environment, which a loaded module's getenv reads too.
inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name) != nullptr)
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

// mkdtemp and mkstemp: a name from _mktemp_s, taken only when nobody has it.
inline char* mkdtemp(char* pattern)
{
    const std::string original = pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::copy(original.begin(), original.end(), pattern);
        if (_mktemp_s(pattern, original.size() + 1) != 0)
            return nullptr;
        if (_mkdir(pattern) == 0)
            return pattern;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

inline int mkstemp(char* pattern)
{
    const std::string original = pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::copy(original.begin(), original.end(), pattern);
        if (_mktemp_s(pattern, original.size() + 1) != 0)
            return -1;
        int fd = _open(pattern, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
#endif
