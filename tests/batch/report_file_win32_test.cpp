// The report file on Windows: replaced in one step, left whole when a reader
// holds it, and only the user who wrote it may open it, whatever the folder
// grants to others.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BatchReport.h"

namespace {

using veltaris::BatchReport;
using veltaris::BatchResult;
using veltaris::ReportRow;

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end()); // the tests' paths are ASCII
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ReportRow Row(const std::string& email, BatchResult result, const std::string& failure = {})
{
    ReportRow row;
    row.email = email;
    row.moduleSerial = "VT-" + email.substr(0, 3);
    row.result = result;
    row.failure = failure;
    row.time = "2026-12-17T06:00:00Z";
    return row;
}

// The SID of the user running the test, as text ("S-1-5-21-...").
std::string CurrentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::string text;
    LPSTR sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// The trustees that the file's access list lets in, as SID texts. False
// when the list cannot be read.
bool AllowedTrustees(const std::string& path, std::vector<std::string>* allowed)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool ok = dacl != nullptr; // no list at all lets everyone in
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ok = GetAce(dacl, i, &entry);
        auto* header = static_cast<ACE_HEADER*>(entry);
        if (!ok || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        LPSTR sid = nullptr;
        ok = ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &sid);
        if (ok) {
            allowed->push_back(sid);
            LocalFree(sid);
        }
    }
    LocalFree(descriptor);
    return ok;
}

class ReportFileWin32 : public testing::Test {
protected:
    void SetUp() override
    {
        char base[MAX_PATH + 1];
        ASSERT_NE(GetTempPathA(sizeof base, base), 0u);
        dir = std::string(base) + "veltaris-report-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << GetLastError();
        path = dir + "\\users-report.csv";
    }
    void TearDown() override
    {
        for (const std::string& name : DirectoryEntries()) {
            const std::string file = dir + "\\" + name;
            SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(file.c_str());
        }
        RemoveDirectoryA(dir.c_str());
    }

    std::vector<std::string> DirectoryEntries() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }

    // Opens the report for reading as a program would: `share` says what it
    // lets others do meanwhile.
    HANDLE OpenReader(DWORD share) const
    {
        return CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }
    static std::string ReadAll(HANDLE file)
    {
        std::string text;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
        return text;
    }

    std::string dir;
    std::string path;
};

// Each write puts a new file in place of the old one, and nothing is left
// beside the report.
TEST_F(ReportFileWin32, IsReplacedInOneStep)
{
    BatchReport report;
    report.Put(Row("ann@x.test", BatchResult::Failed, "first"));
    ASSERT_EQ(veltaris::WriteReportFile(path, report), "");
    EXPECT_EQ(FileText(path), report.Text());

    report.Put(Row("ann@x.test", BatchResult::EnrolledAndVerified));
    report.Put(Row("bob@x.test", BatchResult::Skipped, "second"));
    ASSERT_EQ(veltaris::WriteReportFile(path, report), "");
    EXPECT_EQ(FileText(path), report.Text());
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"users-report.csv"});
}

// A report that a reader holds open (as a spreadsheet holds an open file)
// cannot be replaced on Windows: the write says so, naming the file, and
// leaves the old report whole, still readable by the reader, and nothing
// beside it.
TEST_F(ReportFileWin32, AReportHeldOpenIsLeftWhole)
{
    BatchReport report;
    report.Put(Row("ann@x.test", BatchResult::Failed, "first"));
    ASSERT_EQ(veltaris::WriteReportFile(path, report), "");
    const std::string first = FileText(path);
    HANDLE reader = OpenReader(FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    report.Put(Row("bob@x.test", BatchResult::Skipped, "second"));
    const std::string problem = veltaris::WriteReportFile(path, report);
    EXPECT_EQ(ReadAll(reader), first);
    CloseHandle(reader);
    EXPECT_NE(problem.find("users-report.csv"), std::string::npos) << problem;
    EXPECT_EQ(FileText(path), first);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"users-report.csv"});
}

// The report holds drawn PINs: its access list lets its user in and does not
// take in what the folder grants (here, everyone full access). (Wine adds
// the system account to a new file's list and does not keep the list's
// protection from the folder, so those two are not checked here.)
TEST_F(ReportFileWin32, WhatTheFolderGrantsOthersDoesNotReachIt)
{
    const std::string user = CurrentUserSid();
    ASSERT_FALSE(user.empty());
    const std::string everyoneSid = "S-1-1-0";
    PSECURITY_DESCRIPTOR open = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     &open, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL everyone = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(open, &present, &everyone, &defaulted));
    ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char*>(dir.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, everyone, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(open);

    BatchReport report;
    report.Put(Row("ann@x.test", BatchResult::EnrolledAndVerified));
    ASSERT_EQ(veltaris::WriteReportFile(path, report), "");
    for (int write = 0; write < 2; ++write) { // the new file and its replacement
        SCOPED_TRACE(write);
        std::vector<std::string> allowed;
        ASSERT_TRUE(AllowedTrustees(path, &allowed));
        EXPECT_THAT(allowed, testing::Contains(user));
        EXPECT_THAT(allowed, testing::Not(testing::Contains(everyoneSid)));
        report.Put(Row("bob@x.test", BatchResult::Failed, "x"));
        ASSERT_EQ(veltaris::WriteReportFile(path, report), "");
    }
}

} // namespace
