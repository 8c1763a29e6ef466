#include "ReportFile.h"

#include <windows.h>

#include <random>

#include "ProcedureText.h"

namespace veltaris {

namespace {

std::wstring Wide(const std::string& utf8)
{
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Failure(const char* what, const std::string& path)
{
    return FormatTr("%s %s: error %lu", Tr(what).c_str(), path.c_str(), GetLastError());
}

} // namespace

// The new file inherits the access list of its directory, which for the
// user's own folders admits the user (and the system and administrators) only.
std::string ReplaceFilePrivately(const std::string& path, const std::string& text)
{
    std::random_device random;
    const std::wstring target = Wide(path);
    const std::wstring temporary = target + L".new-" + std::to_wstring(random());
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failure("Could not create a file beside", path);
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok || !MoveFileExW(temporary.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string failure = Failure("Could not write", path);
        DeleteFileW(temporary.c_str());
        return failure;
    }
    return {};
}

} // namespace veltaris
