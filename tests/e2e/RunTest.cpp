// The memory and registry windows' runs as a user meets them: a code file
// opened through the real window, the run button, the message box, and the
// result checked in a real game process and in the real registry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Driver.h"
#include "game/GameProcess.h"
#include "support/RunKeyValue.h"
#include "support/ScratchRegistryKey.h"
#include "ui/ControlIds.h"

namespace keldo::e2e {
namespace {

using namespace std::chrono_literals;

class Runs : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    }
    // Starts the program (unless it runs already, back at its main window),
    // opens the code file and waits for the rewrite window.
    HWND OpenRewriteWindow(const std::string& codeFile, int formId) {
        if (!m_keldo) m_keldo = std::make_unique<Keldo>(m_folder.Exe());
        const HWND main = m_keldo->WaitForForm(ids::kFormKeldo);
        if (!main) return nullptr;
        m_folder.WriteFile(L"コード.kld", codeFile);
        Click(main, ids::kKeldo_cmdCodeOpen);
        const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの選択");
        if (!dialog || !AnswerFileDialog(dialog, (m_folder.Path() / L"コード.kld").wstring())) return nullptr;
        return m_keldo->WaitForForm(formId);
    }
    // Presses the run button and answers the message box it shows.
    std::optional<MessageBoxSeen> Run(HWND window, int buttonId) {
        Click(window, buttonId);
        auto box = m_keldo->WaitForMessageBox();
        if (box) AnswerMessageBox(box->window);
        return box;
    }

    ProgramFolder m_folder;
    std::unique_ptr<Keldo> m_keldo;
};

TEST_F(Runs, AMemoryPassWritesTheRunningGameAndGoesBack) {
    test::GameProcess game;
    const HWND window = OpenRewriteWindow("#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + game.Name() +
                                              "\r\n#CODE_START:\r\n" + game.At(1) + "-S100\r\n" + game.At(4) + ">" +
                                              game.At(7) + "-AABB\r\n#CODE_END:\r\n",
                                          ids::kFormMemEdit);
    ASSERT_TRUE(window);
    const auto box = Run(window, ids::kMem_cmdMemoryEdit);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, L"メモリを書き換えました");
    EXPECT_EQ(box->title, L"書き換え完了");
    EXPECT_EQ(game.Bytes(9), "006402" "03AABBAABB" "08");
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(window); }, kPatience)) << "back to the main window";
    EXPECT_TRUE(m_keldo->WaitForForm(ids::kFormKeldo, kPatience));
}

std::string Hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

// The game's image lies where the system put it at this start: a code file
// names it by the game's file name, and a value on the heap by the chain of
// pointers that leads there.
TEST_F(Runs, AModuleAddressAndAPointerChainReachTheGameWhereverItLies) {
    test::GameProcess game;
    const struct Case {
        std::string line;
        std::uint64_t at;
        std::string bytes;  // 4 bytes at "at" after the run
    } cases[] = {
        {game.Name() + "+" + Hex(game.ValueOffset()) + "-AABB", game.Base() + game.ValueOffset(), "AABB3344"},
        {"[[" + game.Name() + "+" + Hex(game.ChainOffset()) + "]+8]+4-C0DE", game.Chained(), "C0DEA3A4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const HWND window = OpenRewriteWindow("#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + game.Name() +
                                                  "\r\n#CODE_START:\r\n" + c.line + "\r\n#CODE_END:\r\n",
                                              ids::kFormMemEdit);
        ASSERT_TRUE(window);
        const auto box = Run(window, ids::kMem_cmdMemoryEdit);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, L"メモリを書き換えました");
        EXPECT_EQ(game.Peek(c.at, 4), c.bytes);
        ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(window); }, kPatience)) << "back to the main window";
    }
}

TEST_F(Runs, AMemoryPassWithoutTheGameSaysSoAndTheWindowStays) {
    const HWND window = OpenRewriteWindow(
        "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:NOGAME.EXE\r\n#CODE_START:\r\n10000000-S1\r\n#CODE_END:\r\n",
        ids::kFormMemEdit);
    ASSERT_TRUE(window);
    const auto box = Run(window, ids::kMem_cmdMemoryEdit);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, L"プロセスハンドルを取得できませんでした");
    EXPECT_EQ(box->title, L"書き込みエラー");
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(box->window); }, kPatience));
    // Once the program has handled everything that came before, the window is still there.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
    EXPECT_TRUE(::IsWindowVisible(window));
}

TEST_F(Runs, ARegistryRunWritesTheValues) {
    const test::ScratchRegistryKey key("KeldoE2ERun");
    ASSERT_TRUE(key.Created());
    const HWND window = OpenRewriteWindow("#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:" + key.FullName() +
                                              "\r\n#CODE_START:\r\nVolume-0x00000064\r\nName-" + ToCp932(L"プレイヤー") +
                                              "\r\n#CODE_END:\r\n",
                                          ids::kFormRegEdit);
    ASSERT_TRUE(window);
    const auto box = Run(window, ids::kReg_cmdRegistryEdit);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, L"レジストリを書き換えました");
    EXPECT_EQ(box->title, L"書き換え完了");
    EXPECT_EQ(key.Raw(L"Volume"), std::make_pair(DWORD{REG_DWORD}, std::vector<BYTE>{0x64, 0, 0, 0}));
    EXPECT_EQ(key.Text(L"Name"), L"プレイヤー");
}

// The registry window never opens for a code file naming the Run key, or any
// key outside a game's own: the file is refused as it is opened, and the real
// registry has nothing new.
TEST_F(Runs, AKeyOutsideTheGamesKeysIsRefusedWhenTheFileIsOpenedAndNothingIsWritten) {
    const std::pair<const char*, const wchar_t*> keys[] = {
        {test::RunKeyValue::kRunKey,
         L"このキーは Windows がプログラムやライブラリを自動で起動する場所なので、コードファイルからは書き換えられません"},
        {"Software\\Wine\\DllOverrides",
         L"コードファイルが書き換えられるのは、ゲームが自分のデータを置くキー（HKEY_CURRENT_USER か HKEY_LOCAL_MACHINE の "
         L"Software の下にある、ゲームの会社やゲームの名前のキー）だけです。このキーは Windows や Wine "
         L"が使う場所なので書き換えられません"},
    };
    for (const auto& [subkey, message] : keys) {
        SCOPED_TRACE(subkey);
        const test::RunKeyValue run(subkey);
        ASSERT_TRUE(run.Ready());
        m_keldo = std::make_unique<Keldo>(m_folder.Exe());
        const HWND main = m_keldo->WaitForForm(ids::kFormKeldo);
        ASSERT_TRUE(main);
        m_folder.WriteFile(L"コード.kld", std::string("#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:") + run.kFullKey +
                                               "\r\n#CODE_START:\r\n" + run.NameA() +
                                               "-C:\\Users\\Public\\x.exe\r\n#CODE_END:\r\n");
        Click(main, ids::kKeldo_cmdCodeOpen);
        const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの選択");
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(AnswerFileDialog(dialog, (m_folder.Path() / L"コード.kld").wstring()));
        const auto box = m_keldo->WaitForMessageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, std::wstring(message) + L"\r\n" + std::wstring(run.kFullKey.begin(), run.kFullKey.end()));
        EXPECT_EQ(box->title, L"コードファイルエラー");
        AnswerMessageBox(box->window);
        ASSERT_TRUE(WaitUntil([&] { return m_keldo->Dialogs().empty(); }, kPatience));
        EXPECT_TRUE(::IsWindowVisible(main));
        EXPECT_EQ(m_keldo->WaitForForm(ids::kFormRegEdit, 500ms), nullptr);
        const auto [code, out] = run.Query();
        EXPECT_NE(code, 0u) << out;
        EXPECT_EQ(out.find(run.NameA()), std::string::npos) << out;
        m_keldo.reset();
    }
}

}  // namespace
}  // namespace keldo::e2e
