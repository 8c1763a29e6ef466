#include "ReportFile.h"

#include <windows.h>

#include <sddl.h>

#include <random>
#include <vector>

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

// An access list that lets in the user running the program alone and takes
// nothing from the folder (protected): a report beside a list in a shared
// folder would otherwise be open to whoever the folder admits. Empty when
// the user cannot be told.
std::wstring OwnerOnlySecurity()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    std::wstring descriptor;
    LPWSTR sid = nullptr;
    if (GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
        descriptor = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
        LocalFree(sid);
    }
    CloseHandle(token);
    return descriptor;
}

// Creates `name` anew, readable and writable by the current user alone.
HANDLE CreatePrivateFile(const std::wstring& name)
{
    const std::wstring text = OwnerOnlySecurity();
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    if (text.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            text.c_str(), SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr))
        return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    LocalFree(security.lpSecurityDescriptor);
    SetLastError(error);
    return file;
}

} // namespace

// The new file carries its own access list (the user alone), which the
// rename keeps. A report that another program holds open cannot be replaced
// on Windows: the write then fails and the old report stays as it was.
std::string ReplaceFilePrivately(const std::string& path, const std::string& text)
{
    std::random_device random;
    const std::wstring target = Wide(path);
    const std::wstring temporary = target + L".new-" + std::to_wstring(random());
    HANDLE file = CreatePrivateFile(temporary);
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
