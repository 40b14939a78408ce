// The file services of the save-file run against real Win32 files (under
// Wine): attributes, the local modification time, copy, delete and the open
// file, checked with the system's own calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/KeldoError.h"
#include "engine/SaveFile.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/win32/Wide.h"
#include "ScratchFolder.h"
#include "support/ErrorNumber.h"
#include "support/Services.h"

namespace {

using keldo::platform::FileAccess;

class FileServices : public testing::Test {
protected:
    std::string Path(const wchar_t* name) const { return keldo::win32::Narrow((m_dir / name).wstring()); }
    std::wstring WPath(const wchar_t* name) const { return (m_dir / name).wstring(); }
    // Writes bytes by size, so embedded NUL bytes survive; CREATE_ALWAYS truncates an existing
    // file, and share mode 0 keeps others out only until CloseHandle.
    void Write(const wchar_t* name, const std::string& bytes) const {
        const HANDLE h = ::CreateFileW(WPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD put = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        ::CloseHandle(h);
    }
    std::string Read(const wchar_t* name) const {
        const HANDLE h = ::CreateFileW(WPath(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        // The "<missing>" text lets a test tell an absent file from an empty one, as the delete
        // check does.
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        // A single ReadFile into a 64 KiB buffer, so at most 65536 bytes come back; resize trims
        // to the count actually read.
        std::string bytes(1 << 16, '\0');
        DWORD got = 0;
        ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        ::CloseHandle(h);
        bytes.resize(got);
        return bytes;
    }
    keldo::platform::Files& os = keldo::test::RealServices().files;
    // Members initialise in declaration order: m_scratch must come before m_dir, which binds a
    // reference to the folder's path, and before any test uses Path or WPath.
    keldo::test::ScratchFolder m_scratch{L"キー・ファイル"};
    const std::filesystem::path& m_dir = m_scratch.Path();
};

TEST_F(FileServices, AttributesAreTheSystemsWord) {
    Write(L"セーブ.DAT", "x");
    const std::string path = Path(L"セーブ.DAT");
    constexpr DWORD kSet = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    os.FileAttributesSet(path, kSet);
    // Masked with kSet because the system may report other bits; the direct call shows the
    // attributes reached the file, not just the service.
    EXPECT_EQ(::GetFileAttributesW(WPath(L"セーブ.DAT").c_str()) & kSet, kSet);
    EXPECT_EQ(os.FileAttributesGet(path) & kSet, kSet);
    // Plain subtraction works only because both bits are set here: with READONLY 0x1, HIDDEN 0x2
    // and ARCHIVE 0x20, 0x23 - 0x1 - 0x2 leaves 0x20 and any other bits untouched.
    os.FileAttributesSet(path, os.FileAttributesGet(path) - FILE_ATTRIBUTE_READONLY - FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(os.FileAttributesGet(path) & kSet, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << "other bits kept";
    os.FileAttributesSet(path, 0);
    EXPECT_EQ(os.FileAttributesGet(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileAttributesGet(Path(L"NONE.DAT")); }), 53);
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileAttributesSet(Path(L"NONE.DAT"), 0); }), 53);
}

TEST_F(FileServices, ModificationTimeIsLocal) {
    Write(L"SAVE.DAT", "x");
    // 2004-02-29 23:59:58 local time, whatever the zone
    const SYSTEMTIME local{2004, 2, 0, 29, 23, 59, 58, 0};
    SYSTEMTIME utc{};
    FILETIME ft{};
    // The local time is turned into UTC before it is stored, so the service must convert back to
    // local time to print 23:59 in any zone.
    ASSERT_TRUE(::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    ASSERT_TRUE(::SystemTimeToFileTime(&utc, &ft));
    const HANDLE h = ::CreateFileW(WPath(L"SAVE.DAT").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Null creation and access times leave those untouched; only the last-write time changes.
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
    ::CloseHandle(h);
    EXPECT_EQ(keldo::EditEngine::FileTimeStamp(os, Path(L"SAVE.DAT")), "04/02/29 23:59");
    const auto t = os.FileModifiedTime(Path(L"SAVE.DAT"));
    EXPECT_EQ(t.second, 58);
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileModifiedTime(Path(L"NONE.DAT")); }), 53);
}

TEST_F(FileServices, OpenFileReadsAndWritesAtOffsets) {
    Write(L"SAVE.DAT", "0123456789");
    {
        auto file = os.FileOpen(Path(L"SAVE.DAT"), FileAccess::ReadWrite);
        EXPECT_EQ(file->Size(), 10u);
        char buf[8] = {};
        // From offset 6 of 10 bytes only 4 remain, so an 8-byte read returns 4.
        EXPECT_EQ(file->ReadAt(6, buf, sizeof buf), 4u) << "short at the end";
        EXPECT_EQ(std::string(buf, 4), "6789");
        file->WriteAt(2, "ab", 2);
        file->WriteAt(12, "Z", 1);
        EXPECT_EQ(file->Size(), 13u);
        // Nobody else writes while the run holds the file; readers may.
        EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileOpen(Path(L"SAVE.DAT"), FileAccess::ReadWrite); }), 70);
        // The handle returned inside the lambda is dropped at once, so it does not hold the file.
        EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileOpen(Path(L"SAVE.DAT"), FileAccess::Read); }), 0);
    }
    EXPECT_EQ(Read(L"SAVE.DAT"), std::string("01ab456789\0\0Z", 13));
    // Succeeds only because the scope's file object closed its handle on destruction.
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileOpen(Path(L"SAVE.DAT"), FileAccess::ReadWrite); }), 0) << "closed when it went";

    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileOpen(Path(L"NONE.DAT"), FileAccess::ReadWrite); }), 53);
    // The folder itself and, at 105, a read-only file both give 75 for ReadWrite, while Read still
    // opens the read-only file.
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileOpen(keldo::win32::Narrow(m_dir.wstring()), FileAccess::ReadWrite); }), 75);
    Write(L"NEW.DAT", std::string("\0n", 2));
    ::SetFileAttributesW(WPath(L"NEW.DAT").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileOpen(Path(L"NEW.DAT"), FileAccess::ReadWrite); }), 75);
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileOpen(Path(L"NEW.DAT"), FileAccess::Read); }), 0);

    // held by another program that shares nothing
    const HANDLE other = ::CreateFileW(WPath(L"SAVE.DAT").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A handle that shares nothing blocks the open with the same 70 as the run's own handle.
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileOpen(Path(L"SAVE.DAT"), FileAccess::ReadWrite); }), 70);
    ::CloseHandle(other);
}

TEST_F(FileServices, CopyReplacesAndDeleteRemoves) {
    Write(L"SAVE.DAT", "new content");
    Write(L"SAVE.DAT.bak", "old");
    // Copy overwrites an existing target.
    os.FileCopy(Path(L"SAVE.DAT"), Path(L"SAVE.DAT.bak"));
    EXPECT_EQ(Read(L"SAVE.DAT.bak"), "new content");
    os.FileDelete(Path(L"SAVE.DAT.bak"));
    EXPECT_EQ(Read(L"SAVE.DAT.bak"), "<missing>");
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileDelete(Path(L"SAVE.DAT.bak")); }), 53);
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileCopy(Path(L"NONE.DAT"), Path(L"X.DAT")); }), 53);
    ::SetFileAttributesW(WPath(L"SAVE.DAT").c_str(), FILE_ATTRIBUTE_READONLY);
    // X.DAT does not exist yet, so the missing source reports 53 even though the target is
    // read-only.
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileCopy(Path(L"X.DAT"), Path(L"SAVE.DAT")); }), 53);
    Write(L"X.DAT", "x");
    EXPECT_EQ(keldo::test::ErrorNumberOf([&] { os.FileCopy(Path(L"X.DAT"), Path(L"SAVE.DAT")); }), 75) << "a read-only target";
    // The refused copy leaves the read-only target's content as it was.
    EXPECT_EQ(Read(L"SAVE.DAT"), "new content");
}

}  // namespace
