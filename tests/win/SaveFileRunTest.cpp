// The save-file window's run on real Win32 files (under Wine), through the
// in-memory forms: a read-only, hidden save file patched and its attributes
// put back, and a save file another program holds left as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScratchFolder.h"
#include "app/Program.h"
#include "codefile/DclKeldo.h"
#include "platform/SafeWrite.h"
#include "engine/SaveJournal.h"
#include "platform/win32/Wide.h"
#include "platform/win32/Win32Support.h"
#include "support/Services.h"
#include "ui/headless/Headless.h"

namespace keldo {
namespace {

using test::ScratchFolder;

class SaveFileRunWin : public testing::Test {
protected:
    void SetUp() override {
        m_save = m_dir / L"SAVE01.DAT";
        std::ofstream(m_save, std::ios::binary) << std::string("\x00\x01\x02\x03", 4);
        ::SetFileAttributesW(m_save.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        m_program = std::make_unique<Program>(m_toolkit, test::ServicesWith{.system = &m_system});
        m_program->CreateMainWindow();
        DclKeldo::CodeFile file;
        file.recognised = {DclKeldo::Format::Tagged, DclKeldo::kTargetFile};
        file.DataLineTable[0] = "1-S7";
        file.DataLineTable[1] = "EOF";
        file.windows.File().savFileName = "SAVE01.DAT";
        m_program->ShowRewriteWindow(file);
        m_program->Keldo().mnuFileBackup->SetChecked(true);
    }
    void TearDown() override {
        m_program.reset();
    }
    // The messages the run showed, as "title: text".
    std::vector<std::string> Run() {
        auto& window = m_program->Window<frmFileEdit>();
        window.txtSavFilePath->SetText(win32::Narrow(m_save.wstring()));
        m_toolkit.dialogs.messages.clear();
        m_toolkit.Raise(window.cmdFileEdit->onClick);
        std::vector<std::string> seen;
        for (const auto& m : m_toolkit.dialogs.messages) seen.push_back(m.title + ": " + m.text);
        return seen;
    }
    std::string Content() const {
        std::ifstream f(m_save, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    DWORD Attributes() const {
        return ::GetFileAttributesW(m_save.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    }
    bool BackupThere() const { return std::filesystem::exists(m_dir / L"SAVE01.DAT.bak"); }
    static bool RunningUnderWine() {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
    }
    FILETIME CreationTime() const {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ::GetFileAttributesExW(m_save.c_str(), GetFileExInfoStandard, &data);
        return data.ftCreationTime;
    }
    // Files of the run's own left in the folder (temporary files, journals).
    int Leftovers() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(m_dir))
            n += e.path().filename().wstring().find(L".keldo-") != std::wstring::npos;
        return n;
    }

    ScratchFolder m_scratch{L"セーブ"};
    const std::filesystem::path& m_dir = m_scratch.Path();
    test::ProgramFolderSystem m_system{test::RealServices().system, win32::Narrow(m_dir.wstring())};
    std::filesystem::path m_save;
    ui::headless::HeadlessToolkit m_toolkit;
    std::unique_ptr<Program> m_program;
};

// The patched file takes the save's place whole, and with it the save's
// attributes and its creation time.
TEST_F(SaveFileRunWin, ReadOnlyHiddenFileIsReplacedAndKeepsItsAttributesAndCreationTime) {
    const FILETIME created = CreationTime();
    EXPECT_EQ(Run(), std::vector<std::string>{"書き換え完了: ファイルを書き換えました"});
    EXPECT_EQ(Content(), std::string("\x00\x07\x02\x03", 4));
    EXPECT_EQ(Attributes(), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Windows' replace keeps the creation time; Wine's cannot, since the file
    // systems it runs on keep no creation time of their own to set.
    if (!RunningUnderWine()) {
        const FILETIME after = CreationTime();
        EXPECT_EQ(::CompareFileTime(&created, &after), 0) << "the creation time is the save's";
    }
    EXPECT_FALSE(BackupThere());
    EXPECT_EQ(Leftovers(), 0);
}

// A game that lets others read and write its open save, but not delete or
// rename it: the file cannot be replaced, so it is written where it lies,
// under a journal that goes once the file is whole.
TEST_F(SaveFileRunWin, AFileHeldOpenWithoutSharedDeletionIsWrittenWhereItLies) {
    const HANDLE game = ::CreateFileW(m_save.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    const auto messages = Run();
    ::CloseHandle(game);
    EXPECT_EQ(messages, std::vector<std::string>{"書き換え完了: ファイルを書き換えました"});
    EXPECT_EQ(Content(), std::string("\x00\x07\x02\x03", 4));
    EXPECT_EQ(Attributes(), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_FALSE(BackupThere());
    EXPECT_EQ(Leftovers(), 0) << "no journal, no temporary file";
}

TEST_F(SaveFileRunWin, AFileAnotherProgramHoldsIsLeftAsItWas) {
    // Another program has it open and lets nobody else write.
    const HANDLE other =
        ::CreateFileW(m_save.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const auto messages = Run();
    ::CloseHandle(other);
    EXPECT_EQ(messages, std::vector<std::string>{"書き込みエラー: ファイルを書き換えられませんでした\r\nエラー番号 70"});
    EXPECT_EQ(Content(), std::string("\x00\x01\x02\x03", 4));
    EXPECT_EQ(Attributes(), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(BackupThere()) << "made before the refusal, and kept";
}

// ReplaceFileW failed each way the system documents, with the files left as
// each failure leaves them. What the run must never do is lose the save: the
// old file is put back or the new one put in its place, and where neither can
// be, the user is told where the new bytes are.
enum class ReplaceFault { Held, SaveRemoved, SaveMovedAway, SaveRemovedNewFileHeld, SaveMovedAwayBothHeld, DiskFull };
ReplaceFault g_fault;
HANDLE g_heldReplacement = INVALID_HANDLE_VALUE;
HANDLE g_heldOld = INVALID_HANDLE_VALUE;

BOOL WINAPI FailingReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD, LPVOID, LPVOID) {
    DWORD error = ERROR_UNABLE_TO_REMOVE_REPLACED;
    switch (g_fault) {
    case ReplaceFault::Held: break;
    case ReplaceFault::SaveRemoved:
        ::DeleteFileW(replaced);
        error = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
        break;
    case ReplaceFault::SaveMovedAway:
        ::MoveFileW(replaced, backup);
        error = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
        break;
    case ReplaceFault::SaveRemovedNewFileHeld:
        ::DeleteFileW(replaced);
        // An antivirus scanner that has the new file open, sharing no deletion.
        g_heldReplacement = ::CreateFileW(replacement, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        error = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
        break;
    case ReplaceFault::SaveMovedAwayBothHeld:
        // The old save moved to its temporary name, then both it and the new
        // file held by a scanner: neither can go back in place.
        ::MoveFileW(replaced, backup);
        g_heldOld = ::CreateFileW(backup, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        g_heldReplacement = ::CreateFileW(replacement, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        error = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
        break;
    case ReplaceFault::DiskFull: error = ERROR_DISK_FULL; break;
    }
    ::SetLastError(error);
    return FALSE;
}

TEST_F(SaveFileRunWin, AFailedReplaceNeverLosesTheSave) {
    const std::string done = "書き換え完了: ファイルを書き換えました";
    const struct {
        const char* name;
        ReplaceFault fault;
        std::vector<std::string> messages;
        bool saveThere;
    } cases[] = {
        {"held: written where it lies", ReplaceFault::Held, {done}, true},
        {"1176, the save removed: the new file goes in", ReplaceFault::SaveRemoved, {done}, true},
        {"1177, the save moved away: put back and written where it lies", ReplaceFault::SaveMovedAway, {done}, true},
        {"disk full: nothing changed", ReplaceFault::DiskFull,
         {"書き込みエラー: ファイルを書き換えられませんでした\r\nエラー番号 61\r\nディスクの空き容量が足りません"}, true},
        {"1176 and the new file held: kept and named", ReplaceFault::SaveRemovedNewFileHeld, {}, false},
        {"1177 with the old and the new file held: both kept", ReplaceFault::SaveMovedAwayBothHeld, {}, false},
    };
    m_program->Keldo().mnuFileBackup->SetChecked(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(m_save, std::ios::binary) << std::string("\x00\x01\x02\x03", 4);
        ::SetFileAttributesW(m_save.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        m_program->ShowRewriteWindow(m_program->LoadedCodeFile());
        g_fault = c.fault;
        win32::SetReplaceFileCall(FailingReplace);
        const auto messages = Run();
        win32::SetReplaceFileCall(nullptr);
        for (HANDLE* held : {&g_heldReplacement, &g_heldOld}) {
            if (*held != INVALID_HANDLE_VALUE) ::CloseHandle(*held);
            *held = INVALID_HANDLE_VALUE;
        }
        if (c.saveThere) {
            EXPECT_EQ(messages, c.messages);
            const bool patched = c.fault != ReplaceFault::DiskFull;
            EXPECT_EQ(Content(), std::string(patched ? "\x00\x07\x02\x03" : "\x00\x01\x02\x03", 4));
            EXPECT_EQ(Attributes(), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
            EXPECT_EQ(Leftovers(), 0);
            continue;
        }
        // The new bytes are where the message says, whole.
        ASSERT_EQ(messages.size(), 2u);
        const std::string kept = "書き込みエラー: 書き換えたファイルは次の場所に残っています\r\n";
        ASSERT_EQ(messages[1].substr(0, kept.size()), kept);
        std::ifstream f(std::filesystem::path(win32::Widen(messages[1].substr(kept.size()))), std::ios::binary);
        std::ostringstream bytes;
        bytes << f.rdbuf();
        EXPECT_EQ(bytes.str(), std::string("\x00\x07\x02\x03", 4));
        // The old save, where one was moved away, is whole beside it; a later
        // run on a save of that name clears leftovers, never that copy.
        if (c.fault != ReplaceFault::SaveMovedAwayBothHeld) continue;
        const auto oldCopies = [&] {
            std::vector<std::string> found;
            for (const auto& e : std::filesystem::directory_iterator(m_dir)) {
                std::ifstream in(e.path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                if (content.str() == std::string("\x00\x01\x02\x03", 4)) found.push_back(e.path().filename().string());
            }
            return found;
        };
        ASSERT_EQ(oldCopies().size(), 1u);
        std::ofstream(m_save, std::ios::binary) << std::string("\x00\x09\x02\x03", 4);
        m_program->ShowRewriteWindow(m_program->LoadedCodeFile());
        EXPECT_EQ(Run(), std::vector<std::string>{done});
        EXPECT_EQ(oldCopies().size(), 1u) << "the old save survives the next run";
    }
}

// A save with a second name keeps both: it is written where it lies, so the
// other name sees the new bytes too.
TEST_F(SaveFileRunWin, ASaveWithAnotherNameIsWrittenWhereItLies) {
    const std::filesystem::path other = m_dir / L"SECOND.DAT";
    ASSERT_TRUE(::CreateHardLinkW(other.c_str(), m_save.c_str(), nullptr));
    EXPECT_EQ(Run(), std::vector<std::string>{"書き換え完了: ファイルを書き換えました"});
    std::ifstream f(other, std::ios::binary);
    std::ostringstream bytes;
    bytes << f.rdbuf();
    EXPECT_EQ(bytes.str(), std::string("\x00\x07\x02\x03", 4));
    EXPECT_EQ(Content(), std::string("\x00\x07\x02\x03", 4));
    EXPECT_EQ(Leftovers(), 0);
}

// A stopped run's record is found however the path's letters are cased, in
// either of its places.
TEST_F(SaveFileRunWin, ARecordIsFoundWhateverTheLetterCaseOfThePath) {
    platform::Files& files = test::RealServices().files;
    const std::string upper = win32::Narrow(m_save.wstring());
    std::wstring lowerName = m_save.wstring();
    for (std::size_t i = lowerName.size() - std::wstring(L"SAVE01.DAT").size(); i < lowerName.size(); ++i)
        lowerName[i] = static_cast<wchar_t>(::towlower(lowerName[i]));
    m_program->Keldo().mnuFileBackup->SetChecked(false);
    for (std::size_t place = 0; place < 2; ++place) {
        SCOPED_TRACE(place);
        std::ofstream(m_save, std::ios::binary) << std::string("\x00\x01\x02\x03", 4);
        EditEngine::SaveJournal journal;
        journal.target = files.FileRealPath(upper);
        journal.identity = files.FileIdentify(upper);
        journal.ranges.push_back({1, 2, "\x55\x66", "\x01\x02"});
        const std::string at = EditEngine::JournalPlaces(files, upper).at(place);
        ASSERT_EQ(platform::WriteFileWhole(files, at, EditEngine::JournalEncode(journal)).result,
                  platform::SafeWriteResult::Replaced);
        std::ofstream(m_save, std::ios::binary | std::ios::in).write("\x00\x55", 2);  // half of it written

        auto& window = m_program->Window<frmFileEdit>();
        window.txtSavFilePath->SetText(win32::Narrow(lowerName));
        m_toolkit.dialogs.messages.clear();
        m_toolkit.Raise(window.cmdFileEdit->onClick);
        std::vector<std::string> seen;
        for (const auto& m : m_toolkit.dialogs.messages) seen.push_back(m.title + ": " + m.text);
        EXPECT_EQ(seen, (std::vector<std::string>{"ファイルの復元: 前回途中で止まった書き換えを元に戻しました",
                                                  "書き換え完了: ファイルを書き換えました"}));
        EXPECT_EQ(Content(), std::string("\x00\x07\x02\x03", 4));
        EXPECT_FALSE(std::filesystem::exists(win32::Widen(at)));
        m_program->ShowRewriteWindow(m_program->LoadedCodeFile());
    }
}

}  // namespace
}  // namespace keldo
