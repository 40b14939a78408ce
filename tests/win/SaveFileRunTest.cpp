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
#include "platform/win32/Wide.h"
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
        ::SetEnvironmentVariableW(L"KELDO_PROGRAM_DIR", m_dir.c_str());
        m_program = std::make_unique<Program>(m_toolkit, test::RealServices());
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
        ::SetEnvironmentVariableW(L"KELDO_PROGRAM_DIR", nullptr);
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

}  // namespace
}  // namespace keldo
