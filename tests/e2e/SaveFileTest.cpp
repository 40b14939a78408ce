// The save-file run through the real window: a code file opened, the save
// file's path typed into the path box, the run button pressed, and the bytes
// on disk checked; with the backup option on, a data line whose write the
// system refuses leaves the file restored and no backup behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "Driver.h"
#include "platform/win32/Wide.h"
#include "ui/ControlIds.h"

namespace keldo::e2e {
namespace {

using namespace std::chrono_literals;

std::string Counting(int n) {
    std::string s(static_cast<std::size_t>(n), '\0');
    for (int k = 0; k < n; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>(k);
    return s;
}

class SaveFileE2E : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    }
    // Starts the program, opens the code file and waits for the save-file window.
    HWND OpenSaveFileWindow(const std::string& dataLines, bool backup) {
        m_folder.WriteFile(L"コード.kld", "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE01.DAT\r\n#CODE_START:\r\n" +
                                               dataLines + "#CODE_END:\r\n");
        m_keldo = std::make_unique<Keldo>(m_folder.Exe());
        m_main = m_keldo->WaitForForm(ids::kFormKeldo);
        if (!m_main) return nullptr;
        if (backup) Command(m_main, ids::kKeldo_mnuFileBackup);
        Click(m_main, ids::kKeldo_cmdCodeOpen);
        const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの選択");
        if (!dialog || !AnswerFileDialog(dialog, (m_folder.Path() / L"コード.kld").wstring())) return nullptr;
        return m_keldo->WaitForForm(ids::kFormFileEdit);
    }
    // Types the text into the path box a character at a time, as a keyboard would.
    static void Type(HWND window, const std::wstring& text) {
        const HWND box = ::GetDlgItem(window, ids::kFile_txtSavFilePath);
        ::SendMessageW(box, WM_SETFOCUS, 0, 0);
        for (const wchar_t c : text) ::SendMessageW(box, WM_CHAR, c, 0);
    }
    std::wstring SavePath() const { return (m_folder.Path() / L"SAVE01.DAT").wstring(); }
    std::optional<std::string> Save() const { return m_folder.ReadFile(L"SAVE01.DAT"); }

    ProgramFolder m_folder;
    std::unique_ptr<Keldo> m_keldo;
    HWND m_main = nullptr;
};

TEST_F(SaveFileE2E, PatchesTheFileAndGoesBackToTheMainWindow) {
    m_folder.WriteFile(L"SAVE01.DAT", Counting(16));
    const HWND window = OpenSaveFileWindow("A:1-S3\r\nB:4>7-AABB\r\n", false);
    ASSERT_TRUE(window);
    Type(window, SavePath());
    EXPECT_EQ(TextOf(::GetDlgItem(window, ids::kFile_txtSavFilePath)), SavePath());
    Click(window, ids::kFile_cmdFileEdit);
    const auto box = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, L"ファイルを書き換えました");
    EXPECT_EQ(box->title, L"書き換え完了");
    AnswerMessageBox(box->window);
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(m_main) && !::IsWindow(window); }, kPatience));
    std::string expected = Counting(16);
    expected[1] = 3;
    expected.replace(4, 4, "\xAA\xBB\xAA\xBB");
    EXPECT_EQ(Save(), expected);
    EXPECT_FALSE(m_folder.ReadFile(L"SAVE01.DAT.bak"));
}

// The unix side of this process (Wine runs it as an ordinary Linux process).
std::string ProcText(const wchar_t* file) {
    const HANDLE h = ::CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string text(8192, '\0');
    DWORD got = 0;
    ::ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
    ::CloseHandle(h);
    text.resize(got);
    return text;
}

// Limits the size of files the running program may write, with the system's
// prlimit on its Linux process (found by the program folder in its command
// line). Wine starts a Linux program directly but hands back no handle, so the
// change is awaited in /proc.
bool FileSizeLimit(const std::filesystem::path& programFolder, const std::string& bytes) {
    const std::wstring leaf = programFolder.filename().wstring();
    std::string marker;  // the folder name's ASCII part is unique to this run
    for (const wchar_t c : leaf) {
        if (c >= 0x80) break;
        marker.push_back(static_cast<char>(c));
    }
    std::wstring pid;
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(L"Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring name = entry.cFileName;
        if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        const std::string command = ProcText((L"Z:\\proc\\" + name + L"\\cmdline").c_str());
        if (command.find(marker) != std::string::npos && command.find("KELDO.exe") != std::string::npos) pid = name;
    } while (pid.empty() && ::FindNextFileW(find, &entry));
    ::FindClose(find);
    if (pid.empty()) return false;

    const std::wstring value(bytes.begin(), bytes.end());
    std::wstring command = L"prlimit --pid " + pid + L" --fsize=" + value + L":" + value;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(L"Z:\\usr\\bin\\prlimit", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi))
        return false;
    if (pi.hProcess) ::CloseHandle(pi.hProcess);
    if (pi.hThread) ::CloseHandle(pi.hThread);
    const std::wstring limitsFile = L"Z:\\proc\\" + pid + L"\\limits";
    return WaitUntil(
        [&] {
            const std::string limits = ProcText(limitsFile.c_str());
            const std::size_t line = limits.find("Max file size");
            return line != std::string::npos && limits.compare(line + 26, bytes.size(), bytes) == 0;
        },
        kPatience);
}

// A real refusal of the second data line: the program runs with a file-size
// limit, and the second line writes past it (the first stays inside). The
// system refuses the write (Wine keeps the program alive and reports the file
// too large) after the first line was written.
TEST_F(SaveFileE2E, ASecondLineTheSystemRefusesLeavesTheFileAsItWas) {
    m_folder.WriteFile(L"SAVE01.DAT", Counting(16));
    const HWND window = OpenSaveFileWindow("A:1-S3\r\nB:10000-AABB\r\n", true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(FileSizeLimit(m_folder.Path(), "65536")) << "no prlimit, or the program's process not found";

    Type(window, SavePath());
    Click(window, ids::kFile_cmdFileEdit);
    const auto box = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, L"書き込みエラー");
    EXPECT_EQ(box->text.rfind(L"ファイルを書き換えられませんでした\r\nエラー番号 ", 0), 0u);
    // The patch was made on a copy: the save file was never touched, and the
    // backup made before stays.
    EXPECT_EQ(Save(), Counting(16)) << "as it was";
    EXPECT_EQ(m_folder.ReadFile(L"SAVE01.DAT.bak"), Counting(16));
    AnswerMessageBox(box->window);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(box->window); }, kPatience)) << "the box closes";
    const auto other = m_keldo->WaitForMessageBox(500ms);
    EXPECT_FALSE(other) << "no second message: " << (other ? win32::Narrow(other->title) + " / " + win32::Narrow(other->text) : "");
    EXPECT_TRUE(::IsWindowVisible(window)) << "the window stays for another try";
}

}  // namespace
}  // namespace keldo::e2e
