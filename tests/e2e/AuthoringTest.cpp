// Writing a code file with the real authoring window: chosen from the edit
// menu, typed into with Enter moving between the fields, saved through the
// real save dialog, and opened back into the memory window.
#include <gtest/gtest.h>

#include "Driver.h"
#include "ui/ControlIds.h"

namespace keldo::e2e {
namespace {

using namespace std::chrono_literals;

class AuthoringE2E : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
        m_keldo = std::make_unique<Keldo>(m_folder.Exe());
        m_main = m_keldo->WaitForForm(ids::kFormKeldo);
        ASSERT_TRUE(m_main) << "the main window did not come up";
    }
    HWND Field(HWND window, int index) { return ::GetDlgItem(window, ids::kCode_txtFields0 + index); }
    bool FocusComesTo(HWND form, HWND control) {
        return WaitUntil([&] { return FocusOf(form) == control; }, kPatience);
    }

    ProgramFolder m_folder;
    std::unique_ptr<Keldo> m_keldo;
    HWND m_main = nullptr;
};

TEST_F(AuthoringE2E, MemoryCodeTypedSavedAndOpenedBack) {
    Command(m_main, ids::kKeldo_mnuCodeEdit1);
    const HWND window = m_keldo->WaitForForm(ids::kFormCodeEdit);
    ASSERT_TRUE(window);
    EXPECT_EQ(TextOf(window), L"Memory CodeEdit");
    EXPECT_FALSE(::IsWindowVisible(m_main)) << "one window at a time";
    EXPECT_EQ(TextOf(Field(window, 0)), L"PROCESS");
    EXPECT_FALSE(::IsWindowVisible(Field(window, 5))) << "save-file fields stay hidden";
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(window, ids::kCode_optOsType0)));
    EXPECT_EQ(::SendMessageW(::GetDlgItem(window, ids::kCode_optOsType0), BM_GETCHECK, 0, 0), BST_CHECKED);

    // The disabled target field is passed over: typing starts in the name.
    ASSERT_TRUE(FocusComesTo(window, Field(window, 1)));
    TypeText(window, L"ゲーム.exe");
    PressKey(window, VK_RETURN);
    ASSERT_TRUE(FocusComesTo(window, Field(window, 2))) << "Enter moves on from the name";
    TypeText(window, L"0041A2C0-L9999");
    PressKey(window, VK_RETURN);
    // The key's character is made when the key is handled: let it land before typing on.
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Field(window, 2)) == L"0041A2C0-L9999\r\n"; }, kPatience));
    TypeText(window, L"0041A2C4-63");
    PressKey(window, VK_TAB);
    ASSERT_TRUE(FocusComesTo(window, Field(window, 3))) << "Tab leaves the code field";
    EXPECT_EQ(TextOf(Field(window, 2)), L"0041A2C0-L9999\r\n0041A2C4-63") << "Enter made a new line there";
    TypeText(window, L"2");
    PressKey(window, VK_RETURN);
    ASSERT_TRUE(FocusComesTo(window, Field(window, 4)));
    TypeText(window, L"315");  // two characters at most
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Field(window, 4)) == L"31"; }, kPatience)) << TextOf(Field(window, 4));

    Click(window, ids::kCode_cmdCodeSave);
    const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの保存");
    ASSERT_TRUE(dialog) << "no save dialog";
    const std::filesystem::path saved = m_folder.Path() / L"メモリ.kld";
    ASSERT_TRUE(AnswerFileDialog(dialog, saved.wstring()));
    const auto done = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title, L"保存完了");
    EXPECT_EQ(done->text, L"コードファイルを保存しました");
    AnswerMessageBox(done->window);
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Field(window, 1)).empty(); }, kPatience)) << "fields emptied";
    EXPECT_EQ(TextOf(Field(window, 0)), L"PROCESS");

    EXPECT_EQ(m_folder.ReadFile(L"メモリ.kld"),
              ToCp932(L"#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:ゲーム.exe\r\n#OS_TYPE:WIN2K|WIN9X\r\n"
                      L"#CODE_START:\r\n0041A2C0-L9999\r\n0041A2C4-63\r\n#CODE_END:\r\n#REFRESH_RATE:2\r\n"
                      L"#SLEEP_TIME:31\r\n"));

    // The close box goes back as the back button does.
    CloseBox(window);
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(m_main) && !::IsWindow(window); }, kPatience));

    Click(m_main, ids::kKeldo_cmdCodeOpen);
    const HWND open = m_keldo->WaitForDialog(L"コードファイルの選択");
    ASSERT_TRUE(open);
    ASSERT_TRUE(AnswerFileDialog(open, saved.wstring()));
    const HWND memory = m_keldo->WaitForForm(ids::kFormMemEdit);
    ASSERT_TRUE(memory) << "the written file opens into the memory window";
    EXPECT_EQ(TextOf(memory), L"MemoryEdit");
    EXPECT_EQ(TextOf(::GetDlgItem(memory, ids::kMem_lblProcessName)), L"ゲーム.exe");
}

// The save dialog opens on the "*.txt" filter; a name typed without an
// extension is saved with ".txt".
TEST_F(AuthoringE2E, ANameWithoutAnExtensionGetsTheChosenFiltersOne) {
    Command(m_main, ids::kKeldo_mnuCodeEdit2);
    const HWND window = m_keldo->WaitForForm(ids::kFormCodeEdit);
    ASSERT_TRUE(window);
    ASSERT_TRUE(FocusComesTo(window, Field(window, 1)));
    TypeText(window, L"HKEY_CURRENT_USER\\Software\\ゲーム");
    PressKey(window, VK_RETURN);
    ASSERT_TRUE(FocusComesTo(window, Field(window, 2)));
    TypeText(window, L"Level-99");
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Field(window, 2)) == L"Level-99"; }, kPatience));

    Click(window, ids::kCode_cmdCodeSave);
    const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの保存");
    ASSERT_TRUE(dialog) << "no save dialog";
    ASSERT_TRUE(AnswerFileDialog(dialog, (m_folder.Path() / L"レジストリ").wstring()));
    const auto done = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text, L"コードファイルを保存しました");
    AnswerMessageBox(done->window);
    EXPECT_TRUE(m_folder.ReadFile(L"レジストリ.txt"));
    EXPECT_FALSE(m_folder.ReadFile(L"レジストリ"));
}

// Esc in the code box keeps the window and what was typed, as in the other fields.
TEST_F(AuthoringE2E, EscInTheCodeBoxKeepsTheTypedCode) {
    Command(m_main, ids::kKeldo_mnuCodeEdit1);
    const HWND window = m_keldo->WaitForForm(ids::kFormCodeEdit);
    ASSERT_TRUE(window);
    ASSERT_TRUE(FocusComesTo(window, Field(window, 1)));
    PressKey(window, VK_RETURN);
    ASSERT_TRUE(FocusComesTo(window, Field(window, 2)));
    TypeText(window, L"0041A2C0-L9999");
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Field(window, 2)) == L"0041A2C0-L9999"; }, kPatience));
    PressKey(window, VK_ESCAPE);
    // Whatever Esc did, it had done (and queued) by the time the character
    // after it arrived; what it queued has run when the next one arrives.
    TypeText(window, L"!");
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Field(window, 2)) == L"0041A2C0-L9999!"; }, kPatience))
        << TextOf(Field(window, 2));
    TypeText(window, L"?");
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(window) || TextOf(Field(window, 2)).back() == L'?'; }, kPatience));
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_FALSE(::IsWindowVisible(m_main));
    EXPECT_EQ(FocusOf(window), Field(window, 2));
}

}  // namespace
}  // namespace keldo::e2e
