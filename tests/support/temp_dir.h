#pragma once
// Temporary files and directories of the tests, under $TMPDIR (or /tmp when
// it is unset or empty), so that a run can be pointed at a directory of its
// own and several runs on one machine never meet.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "win32_posix.h"

namespace veltaris_test {

// $TMPDIR, or /tmp when it is unset or empty.
inline std::string TempBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// A new directory TempBase()/<prefix>-XXXXXX (mode 0700); throws
// std::runtime_error when it cannot be made.
inline std::string MakeTempDir(const std::string& prefix)
{
    std::string pattern = TempBase() + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory like " + pattern);
    return name.data();
}

// A new empty file TempBase()/<prefix>-XXXXXX (mode 0600); throws
// std::runtime_error when it cannot be made.
inline std::string MakeTempFile(const std::string& prefix)
{
    std::string pattern = TempBase() + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file like " + pattern);
    close(fd);
    return name.data();
}

// A new directory (MakeTempDir), removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "veltaris-test") : m_path(MakeTempDir(prefix)) {}
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace veltaris_test
