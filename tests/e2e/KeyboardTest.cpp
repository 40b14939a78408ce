// Enter with the keyboard alone, in every window: it presses the button that
// has the focus, before a message box and after it, and only that button
// wears the thick border of the default one (none while a field has the
// focus). Each case opens a window, moves to its button with the keys a user
// would press, presses Enter, meets the window's refusal, answers it with
// Enter, fixes what was refused, moves back to the button and presses Enter
// once more.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Driver.h"
#include "ui/ControlIds.h"

namespace keldo::e2e {
namespace {

using namespace std::chrono_literals;

bool IsPushButton(HWND window) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    const LONG type = ::GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
    return ::lstrcmpiW(name, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The visible push buttons of the window that show themselves as the default one.
std::vector<HWND> DefaultButtons(HWND window) {
    std::vector<HWND> found;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM p) -> BOOL {
            if (IsPushButton(child) && ::IsWindowVisible(child) &&
                (::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                reinterpret_cast<std::vector<HWND>*>(p)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// What a press of Enter brings up: a message box (text given), answered with
// Enter, or a file dialog, answered with a file of the program folder or cancelled.
struct Reaction {
    const wchar_t* title;
    const wchar_t* text = nullptr;
    const wchar_t* file = nullptr;
};

class EnterE2E;

struct EnterCase {
    const char* name;
    // Starts the program, opens the window and does what comes before; returns the window.
    std::function<HWND(EnterE2E&)> open;
    int buttonId;
    WORD moveKey;  // the key that leads from where open() left the focus to the button
    std::vector<Reaction> first;
    std::wstring fix;  // typed where the refusal leaves the focus
    std::vector<Reaction> second;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterE2E : public testing::TestWithParam<EnterCase> {
public:
    HWND Start() {
        m_keldo = std::make_unique<Keldo>(m_folder.Exe());
        m_main = m_keldo->WaitForForm(ids::kFormKeldo);
        return m_main;
    }
    HWND OpenCodeFile(const std::string& bytes, int formId) {
        if (!Start()) return nullptr;
        m_folder.WriteFile(L"コード.kld", bytes);
        Click(m_main, ids::kKeldo_cmdCodeOpen);
        const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの選択");
        if (!dialog || !AnswerFileDialog(dialog, (m_folder.Path() / L"コード.kld").wstring())) return nullptr;
        return m_keldo->WaitForForm(formId);
    }
    HWND OpenAuthoring(int kind) {
        if (!Start()) return nullptr;
        Command(m_main, ids::kKeldo_mnuCodeEdit0 + kind);
        const HWND window = m_keldo->WaitForForm(ids::kFormCodeEdit);
        if (window) FocusComesTo(window, Field(window, 1));
        return window;
    }
    static HWND Field(HWND window, int index) { return ::GetDlgItem(window, ids::kCode_txtFields0 + index); }
    static HWND Focus(HWND window) { return InputState(window).hwndFocus; }
    static bool FocusComesTo(HWND window, HWND control) {
        return WaitUntil([&] { return Focus(window) == control; }, kPatience);
    }
    // Presses the key until the focus is on the control (false: it does not get there).
    static bool MoveFocus(HWND window, HWND control, WORD key) {
        for (int presses = 0; presses < 30; ++presses) {
            if (Focus(window) == control) return true;
            const HWND before = Focus(window);
            PressKeys({key});
            if (!WaitUntil([&] { return Focus(window) != before; }, kPatience)) return false;
        }
        return Focus(window) == control;
    }
    // Types text where the focus is and waits until the control shows it.
    static bool Type(HWND window, const std::wstring& text) {
        const HWND control = Focus(window);
        const std::wstring was = TextOf(control);
        TypeText(window, text);
        return WaitUntil([&] { return TextOf(control) != was && TextOf(control).find(text) != std::wstring::npos; }, kPatience);
    }
    // The focused push button shows itself as the default one; with the focus
    // anywhere else, no button does.
    static void ExpectDefaultFollowsFocus(HWND window, const char* when) {
        std::vector<HWND> expected;
        const bool settled = WaitUntil(
            [&] {
                const HWND focus = Focus(window);
                expected.clear();
                if (focus && IsPushButton(focus)) expected.push_back(focus);
                return DefaultButtons(window) == expected;
            },
            kPatience);
        EXPECT_TRUE(settled) << when << ": " << DefaultButtons(window).size() << " default buttons, focus on "
                             << ::GetDlgCtrlID(Focus(window));
    }
    // Meets what the press brought up, one window after the other.
    void Meet(const std::vector<Reaction>& reactions, const char* when) {
        for (const Reaction& r : reactions) {
            const HWND dialog = m_keldo->WaitForDialog(r.title);
            ASSERT_TRUE(dialog) << when << ": no window \"" << ::testing::PrintToString(std::wstring(r.title)) << "\"";
            if (r.text) {
                EXPECT_EQ(TextOf(::GetDlgItem(dialog, 0xFFFF)), r.text) << when;
                ASSERT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == dialog; }, kPatience)) << when;
                PressKeys({VK_RETURN});
            } else if (r.file) {
                ASSERT_TRUE(AnswerFileDialog(dialog, (m_folder.Path() / r.file).wstring()));
            } else {
                CancelFileDialog(dialog);
            }
            ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); }, kPatience))
                << when << ": the window stays";
        }
    }

    ProgramFolder m_folder;
    std::unique_ptr<Keldo> m_keldo;
    HWND m_main = nullptr;
};

TEST_P(EnterE2E, EnterPressesTheFocusedButtonBeforeAndAfterAMessageBox) {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    const EnterCase& c = GetParam();
    m_folder.WriteFile(L"メモ.txt", "これはコードファイルではありません\r\n");
    const HWND window = c.open(*this);
    ASSERT_TRUE(window) << "the window did not come up";
    const HWND button = ::GetDlgItem(window, c.buttonId);
    ASSERT_TRUE(WaitUntil([&] { return ::IsChild(window, Focus(window)); }, kPatience)) << "no focus in the window";
    ExpectDefaultFollowsFocus(window, "as the window opens");

    ASSERT_TRUE(MoveFocus(window, button, c.moveKey)) << "the keys do not lead to the button";
    ExpectDefaultFollowsFocus(window, "on the button");
    PressKeys({VK_RETURN});
    Meet(c.first, "the first Enter");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == window && ::IsChild(window, Focus(window)); }, kPatience))
        << "the window does not take the keyboard back";
    ExpectDefaultFollowsFocus(window, "after the message box");
    if (!c.fix.empty()) {
        ASSERT_TRUE(Type(window, c.fix)) << "the refused field does not take the fix";
    }
    ASSERT_TRUE(MoveFocus(window, button, VK_TAB)) << "Tab does not lead back to the button";
    ExpectDefaultFollowsFocus(window, "back on the button");
    PressKeys({VK_RETURN});
    Meet(c.second, "the second Enter");
    EXPECT_TRUE(m_keldo->Running());
}

// Esc while a delayed run counts down gives the run up as the way back does:
// the main window comes back, and the program is still there after the time
// the run would have ended it.
TEST_F(EnterE2E, EscDuringADelayedRunsWaitGivesTheRunUp) {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    const HWND window = OpenCodeFile("#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:NOGAME.EXE\r\n#SLEEP_TIME:2\r\n"
                                     "#CODE_START:\r\n10000000-S1\r\n#CODE_END:\r\n",
                                     ids::kFormMemEdit);
    ASSERT_TRUE(window);
    ASSERT_TRUE(MoveFocus(window, ::GetDlgItem(window, ids::kMem_cmdMemoryEdit), VK_TAB));
    PressKeys({VK_RETURN});
    Meet({{L"起動時間確認", L"2秒後にコードを実行します"}}, "the delay");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return TextOf(window).find(L"秒後に実行") != std::wstring::npos; }, kPatience))
        << "the countdown does not show";
    ASSERT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == window; }, kPatience));
    PressKeys({VK_ESCAPE});
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(window); }, kPatience)) << "the window stays";
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowVisible(m_main) != FALSE; }, kPatience)) << "no main window";
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(m_keldo->Running()) << "the run went on and ended the program";
}

const Reaction kSaveDialog{L"コードファイルの保存"};
const Reaction kRateRefused{L"入力エラー", L"1 ～ 99 までの数字を入力して下さい"};

INSTANTIATE_TEST_SUITE_P(
    Windows, EnterE2E,
    testing::Values(
        EnterCase{"Main",
                  [](EnterE2E& t) { return t.Start(); },
                  ids::kKeldo_cmdCodeOpen,
                  VK_TAB,
                  {{L"コードファイルの選択", nullptr, L"メモ.txt"}, {L"形式エラー", L"コードファイルではありません"}},
                  L"",
                  {{L"コードファイルの選択"}}},
        EnterCase{"SaveFile",
                  [](EnterE2E& t) {
                      return t.OpenCodeFile("#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE01.DAT\r\n#CODE_START:\r\n"
                                            "0100-FF\r\n#CODE_END:\r\n",
                                            ids::kFormFileEdit);
                  },
                  ids::kFile_cmdFileEdit,
                  VK_TAB,
                  {{L"入力エラー", L"書き換えたいファイルのフルパス名\r\nを入力してください"}},
                  L"C:\\nowhere\\SAVE01.DAT",
                  {{L"読み込みエラー",
                    L"C:\\nowhere\\SAVE01.DAT\r\nファイルが存在しません\r\n\r\nパスとファイル名を確認して下さい"}}},
        EnterCase{"Memory",
                  [](EnterE2E& t) {
                      return t.OpenCodeFile("#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:NOGAME.EXE\r\n"
                                            "#CODE_START:\r\n10000000-S1\r\n#CODE_END:\r\n",
                                            ids::kFormMemEdit);
                  },
                  ids::kMem_cmdMemoryEdit,
                  VK_TAB,
                  {{L"書き込みエラー", L"プロセスハンドルを取得できませんでした"}},
                  L"",
                  {{L"書き込みエラー", L"プロセスハンドルを取得できませんでした"}}},
        EnterCase{"Registry",
                  [](EnterE2E& t) {
                      return t.OpenCodeFile("#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\"
                                            "KeldoE2ENeverWritten\r\n#CODE_START:\r\nName-\r\n#CODE_END:\r\n",
                                            ids::kFormRegEdit);
                  },
                  ids::kReg_cmdRegistryEdit,
                  VK_TAB,
                  {{L"コードファイルエラー",
                    L"「値の名前-データ」の形になっていない行があります。レジストリは書き換えていません\r\nName-"}},
                  L"",
                  {{L"コードファイルエラー",
                    L"「値の名前-データ」の形になっていない行があります。レジストリは書き換えていません\r\nName-"}}},
        // Enter moves on from field to field and then presses the save button.
        EnterCase{"MemoryCodeEdit",
                  [](EnterE2E& t) -> HWND {
                      const HWND w = t.OpenAuthoring(1);
                      if (!w || !EnterE2E::Type(w, L"GAME.EXE") || !EnterE2E::MoveFocus(w, EnterE2E::Field(w, 2), VK_RETURN) ||
                          !EnterE2E::Type(w, L"20000000-L777") || !EnterE2E::MoveFocus(w, EnterE2E::Field(w, 4), VK_TAB) || !EnterE2E::Type(w, L"0"))
                          return nullptr;
                      return w;
                  },
                  ids::kCode_cmdCodeSave,
                  VK_RETURN,
                  {kRateRefused},
                  L"5",
                  {kSaveDialog}},
        EnterCase{"RegistryCodeEdit",
                  [](EnterE2E& t) -> HWND {
                      const HWND w = t.OpenAuthoring(2);
                      if (!w || !EnterE2E::Type(w, L"HKEY_CURRENT_USER\\Software\\Game")) return nullptr;
                      return w;
                  },
                  ids::kCode_cmdCodeSave,
                  VK_TAB,
                  {{L"入力エラー", L"CODE を入力してください"}},
                  L"Level-99",
                  {kSaveDialog}},
        EnterCase{"SaveFileCodeEdit",
                  [](EnterE2E& t) -> HWND {
                      const HWND w = t.OpenAuthoring(0);
                      if (!w || !EnterE2E::Type(w, L"SAVE01.DAT") || !EnterE2E::MoveFocus(w, EnterE2E::Field(w, 2), VK_RETURN) ||
                          !EnterE2E::Type(w, L"0100-FF") || !EnterE2E::MoveFocus(w, EnterE2E::Field(w, 9), VK_TAB) || !EnterE2E::Type(w, L"99"))
                          return nullptr;
                      return w;
                  },
                  ids::kCode_cmdCodeSave,
                  VK_TAB,
                  {{L"入力エラー", L"YY/MM/DD hh:ss の形式で日付と時刻を入力して下さい"}},
                  L"24/03/04 05:06",
                  {kSaveDialog}}),
    [](const testing::TestParamInfo<EnterCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keldo::e2e
