// The Win32 control layer with real windows, inside this process: layout from
// twips, menus and check marks, timers, the event dispatch (one handler per
// event, nothing escapes, the end of the program stops everything), deferred
// activation, the close box, dropped files and text selections.
// Needs an X display under Wine; without one every test here is skipped.
#include "ui/win32/Win32Ui.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "base/KeldoError.h"
#include "platform/win32/Wide.h"
#include "support/ErrorNumber.h"

namespace {

using keldo::ui::Form;
using keldo::ui::Rect;
using keldo::ui::win32::Win32Toolkit;
using keldo::ui::win32::WindowOf;
using keldo::win32::Widen;

// True only when the variable exists. With no buffer, the call returns the size it would need, or
// 0 when the variable is absent.
bool HaveDisplay() { return ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

// Returns up to 255 characters. The zeroed buffer gives an empty string for a window without text.
std::wstring TextOfWindow(HWND hwnd) {
    wchar_t buf[256] = {};
    ::GetWindowTextW(hwnd, buf, 256);
    return buf;
}

class Win32Ui : public testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp skips the test body as well, so m_tk is left null only in tests that
        // never run.
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
        m_tk = std::make_unique<Win32Toolkit>();
    }
    // Lets the windows handle their messages until done() holds; false when it
    // still does not after a time far beyond any normal wait.
    bool PumpUntil(const std::function<bool()>& done) {
        // The deadline is ten seconds, far past any normal wait. done() is checked before each
        // pump, so a condition that already holds returns at once.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // DoEvents handles what is queued, and the 1 ms sleep keeps the wait from spinning
            // while timers come due.
            m_tk->DoEvents();
            ::Sleep(1);
        }
        return true;
    }
    // Lets the windows handle every message posted so far.
    void Drain() {
        // The high word of GetQueueStatus lists the kinds of message now in the queue, and pumping
        // stops once no posted or sent message is left. The wait's result is ignored, so a queue
        // that never empties simply ends the drain at the deadline.
        PumpUntil([] { return HIWORD(::GetQueueStatus(QS_POSTMESSAGE | QS_SENDMESSAGE)) == 0; });
        m_tk->DoEvents();
    }
    // The id given to each Add call is the control's child-window id, looked up here among the
    // form's children.
    static HWND Child(Form& form, int id) { return ::GetDlgItem(WindowOf(form), id); }
    static RECT ClientRectOf(HWND hwnd) {
        RECT r{};
        ::GetClientRect(hwnd, &r);
        return r;
    }
    // A child's place in its parent's client area.
    static RECT PlaceOf(HWND child) {
        // Maps the window's screen rectangle into the parent's client area. The RECT is passed as
        // its two corner points.
        RECT r{};
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // Stays null in skipped tests.
    std::unique_ptr<Win32Toolkit> m_tk;
};

TEST_F(Win32Ui, ClientAreaAndControlsArePlacedFromTwips) {
    // Width and height are twips of client area. At 1440 twips to the inch, px(t) = t * dpi /
    // 1440, so at 96 dpi 4410 gives 294 and 1230 gives 82.
    auto form = m_tk->CreateForm(100, 4410, 1230);
    auto& bar = form->AddMenuItem(1, nullptr);
    bar.SetCaption("ﾌｧｲﾙ(&F)");
    form->AddMenuItem(2, &bar).SetCaption("終了(&X)");
    form->AddButton(1001, {120, 480, 2000, 600});
    form->AddLabel(1002, {2280, 480, 2000, 300}, keldo::ui::LabelStyle::Display, "ＭＳ Ｐゴシック");
    form->Show();

    const UINT dpi = ::GetDpiForWindow(WindowOf(*form));
    auto px = [dpi](int twips) { return ::MulDiv(twips, static_cast<int>(dpi), 1440); };
    const RECT client = ClientRectOf(WindowOf(*form));
    // The client area keeps its full requested height even though the form has a menu bar.
    EXPECT_EQ(client.right, px(4410));
    EXPECT_EQ(client.bottom, px(1230));
    const RECT button = PlaceOf(Child(*form, 1001));
    // At 96 dpi the button lands at (8, 32) and measures 133 by 40, since 2000 twips are 133.3
    // pixels and MulDiv rounds that to 133.
    EXPECT_EQ(button.left, px(120));
    EXPECT_EQ(button.top, px(480));
    EXPECT_EQ(button.right - button.left, px(2000));
    EXPECT_EQ(button.bottom - button.top, px(600));
    if (dpi == 96) {
        EXPECT_EQ(client.right, 294);
    }

    const HWND label = Child(*form, 1002);
    EXPECT_TRUE(::GetWindowLongW(label, GWL_STYLE) & WS_BORDER) << "a display label has a single-line border";
    // The fonts asked for must show Japanese, whether or not the face is installed under that name.
    for (const HWND control : {Child(*form, 1001), label}) {
        HDC dc = ::GetDC(control);
        // Selects the control's own font into its DC, so GetTextCharset reports that font's
        // character set. The old object is put back before the DC is released.
        const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
        EXPECT_EQ(::GetTextCharset(dc), SHIFTJIS_CHARSET);
        ::SelectObject(dc, old);
        ::ReleaseDC(control, dc);
    }
}

TEST_F(Win32Ui, MenuCaptionsAndCheckMarksAreTheRealMenus) {
    auto form = m_tk->CreateForm(100, 3000, 1000);
    auto& setUp = form->AddMenuItem(1120, nullptr);
    auto& saveDir = form->AddMenuItem(1121, &setUp);
    auto& backup = form->AddMenuItem(1123, &setUp);
    setUp.SetCaption("設定(&S)");
    saveDir.SetCaption("最後にｺｰﾄﾞを開いたﾌｫﾙﾀﾞを保存");
    backup.SetCaption("ﾌｧｲﾙの自動ﾊﾞｯｸｱｯﾌﾟ,ﾘｽﾄｱ");
    backup.SetChecked(true);

    const HMENU bar = ::GetMenu(WindowOf(*form));
    ASSERT_TRUE(bar);
    // The bar holds only the top item. Its two children live in its popup and are found there by
    // command id.
    ASSERT_EQ(::GetMenuItemCount(bar), 1);
    wchar_t text[100];
    ::GetMenuStringW(bar, 0, text, 100, MF_BYPOSITION);
    EXPECT_STREQ(text, L"設定(&S)");
    const HMENU popup = ::GetSubMenu(bar, 0);
    ASSERT_EQ(::GetMenuItemCount(popup), 2);
    ::GetMenuStringW(popup, 1121, text, 100, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"最後にｺｰﾄﾞを開いたﾌｫﾙﾀﾞを保存");
    EXPECT_FALSE(::GetMenuState(popup, 1121, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(::GetMenuState(popup, 1123, MF_BYCOMMAND) & MF_CHECKED);
    // Unchecking updates the real menu and the item's own state together.
    backup.SetChecked(false);
    EXPECT_FALSE(::GetMenuState(popup, 1123, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(backup.Checked());

    // A menu command reaches the item's handler, once.
    int clicks = 0;
    saveDir.onClick = [&] { ++clicks; };
    ::PostMessageW(WindowOf(*form), WM_COMMAND, MAKEWPARAM(1121, 0), 0);
    Drain();
    EXPECT_EQ(clicks, 1);
}

TEST_F(Win32Ui, TimersTickOnlyWhileEnabledWithAnInterval) {
    auto form = m_tk->CreateForm(300, 3000, 1000);
    // A timer starts disabled, as the first check below shows.
    auto& timer = form->AddTimer(3006);
    int ticks = 0;
    timer.onTick = [&] { ++ticks; };

    // A running timer of the same interval tells when the one under test
    // would have ticked several times.
    auto& clock = form->AddTimer(3007);
    int clockTicks = 0;
    clock.onTick = [&] { ++clockTicks; };
    clock.SetInterval(20);
    clock.SetEnabled(true);
    // Computes its target when called, so each call waits for five more ticks of the clock from
    // that moment. A false result after the deadline stops the test.
    auto fiveClockTicks = [&] {
        const int until = clockTicks + 5;
        return PumpUntil([&] { return clockTicks >= until; });
    };

    timer.SetInterval(20);
    ASSERT_TRUE(fiveClockTicks());
    EXPECT_EQ(ticks, 0) << "a timer starts disabled";
    timer.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }));
    // Interval 0 silences the timer even though it is still enabled.
    timer.SetInterval(0);
    ticks = 0;
    ASSERT_TRUE(fiveClockTicks());
    EXPECT_EQ(ticks, 0) << "interval 0 stops the ticks";
    timer.SetInterval(20);
    // With the interval back but the timer disabled, it does not tick either, so both settings
    // must hold for ticks to come.
    timer.SetEnabled(false);
    ASSERT_TRUE(fiveClockTicks());
    EXPECT_EQ(ticks, 0);

    // Values below 0 or above 2147483647 raise error 5 and leave the interval as it was. Both ends
    // of that range, 0 above and the maximum below, are accepted.
    for (const long long bad : {-1LL, 2147483648LL})
        EXPECT_EQ(keldo::test::ErrorNumberOf([&] { timer.SetInterval(bad); }), 5) << bad;
    EXPECT_EQ(timer.Interval(), 20);
    timer.SetInterval(2147483647LL);
    EXPECT_EQ(timer.Interval(), 2147483647LL);
}

TEST_F(Win32Ui, EndOfProgramStopsTheLoopAndEveryLaterHandler) {
    auto form = m_tk->CreateForm(100, 3000, 1000);
    auto& end = form->AddButton(1002, {0, 0, 1000, 400});
    auto& other = form->AddButton(1003, {0, 500, 1000, 400});
    int afterEnd = 0;
    // The first queued click ends the program while the second click already waits in the queue
    // behind it.
    end.onClick = [&] { m_tk->EndProgram(); };
    other.onClick = [&] { ++afterEnd; };
    form->Show();
    ::PostMessageW(Child(*form, 1002), BM_CLICK, 0, 0);
    ::PostMessageW(Child(*form, 1003), BM_CLICK, 0, 0);
    int collected = 0;
    // Run returns 0 once the program ends.
    EXPECT_EQ(m_tk->Run([&] { ++collected; }), 0);
    EXPECT_TRUE(m_tk->Ended());
    // The toolkit pumps nothing after the end; hand what is still queued to
    // the windows directly, so a handler that would still run shows.
    for (MSG msg; ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) ::DispatchMessageW(&msg);
    // The second click's message was handed to the button, yet its handler did not run. Handlers
    // are therefore shut off at the end, not only the loop.
    EXPECT_EQ(afterEnd, 0);
    EXPECT_FALSE(form->Visible()) << "nothing is seen after the end";
}

TEST_F(Win32Ui, UnexpectedExceptionStaysInsideTheHandler) {
    auto form = m_tk->CreateForm(100, 3000, 1000);
    auto& button = form->AddButton(1001, {0, 0, 1000, 400});
    // Throws an exception that is not the program's own error type from a handler.
    button.onClick = [] { throw std::runtime_error("bug"); };
    form->Show();
    // The generic error box is modal; answer it from another thread.
    std::atomic<bool> boxSeen{false};
    std::wstring boxText;
    HWND boxOwner = nullptr;
    // Polls every 10 ms, up to 400 tries (about four seconds), for the dialog with the error
    // title. It reads the box's text control and owner, then answers OK so the modal loop returns.
    std::thread closer([&] {
        for (int i = 0; i < 400 && !boxSeen; ++i) {
            ::Sleep(10);
            HWND box = ::FindWindowW(L"#32770", L"不明なエラー");
            if (box) {
                boxText = TextOfWindow(::GetDlgItem(box, 0xFFFF));
                boxOwner = ::GetWindow(box, GW_OWNER);
                // Set only after the text and owner are written, so the main thread reads them
                // only once they are complete.
                boxSeen = true;
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        }
    });
    ::PostMessageW(Child(*form, 1001), BM_CLICK, 0, 0);
    // Pumping lets the click reach the handler so the box appears. Drain then lets the handler
    // return once the box is answered, and joining before the checks makes the thread's writes
    // visible.
    PumpUntil([&] { return boxSeen.load(); });
    Drain();
    closer.join();
    EXPECT_TRUE(boxSeen);
    // An unexpected exception is reported as number 51.
    EXPECT_EQ(boxText, L"不明なエラーが発生しました\r\nエラー番号 51");
    EXPECT_EQ(boxOwner, WindowOf(*form)) << "over the window whose event failed";
    // The program is not ended by the failed event, and the form stays up.
    EXPECT_FALSE(m_tk->Ended());
    EXPECT_TRUE(form->Visible());
}

TEST_F(Win32Ui, ActivationIsReportedAfterTheWindowIsUp) {
    auto form = m_tk->CreateForm(100, 3000, 1000);
    form->AddButton(1001, {0, 0, 1000, 400});
    int activations = 0;
    form->onActivate = [&] { ++activations; };
    form->Show();
    // Show itself reports no activation; the event comes from a later message.
    EXPECT_EQ(activations, 0) << "not from inside the activation message";
    EXPECT_TRUE(PumpUntil([&] { return activations > 0; }));
    Drain();
    // The event fires exactly once, even after every pending message is handled.
    EXPECT_EQ(activations, 1);
}

TEST_F(Win32Ui, CloseBoxIsAnEventAndTheWindowStays) {
    auto form = m_tk->CreateForm(200, 3000, 1000);
    int closes = 0;
    form->onCloseBox = [&] { ++closes; };
    form->Show();
    ::PostMessageW(WindowOf(*form), WM_CLOSE, 0, 0);
    Drain();
    EXPECT_EQ(closes, 1);
    // The close box only raises the event; the window is neither destroyed nor hidden.
    EXPECT_TRUE(::IsWindow(WindowOf(*form)));
    EXPECT_TRUE(form->Visible());
}

TEST_F(Win32Ui, DroppedFilesArriveAsFullUtf8Paths) {
    auto form = m_tk->CreateForm(200, 4365, 2325);
    // acceptsFiles gives the edit control WS_EX_ACCEPTFILES, which is checked below.
    auto& box = form->AddTextBox(2001, {120, 960, 4095, 300}, {.acceptsFiles = true, .font = "ＭＳ Ｐゴシック"});
    std::vector<std::string> dropped;
    box.onFilesDropped = [&](const std::vector<std::string>& files) { dropped = files; };
    const HWND edit = Child(*form, 2001);
    EXPECT_TRUE(::GetWindowLongW(edit, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

    // What Explorer hands over on a drop: DROPFILES followed by NUL-separated wide paths.
    const std::wstring paths[] = {L"C:\\ゲーム\\セーブ.dat", L"D:\\b.sav"};
    std::wstring list;
    // Each path ends in its own NUL and one more NUL ends the list: 15 + 9 + 1 = 25 wide
    // characters after the header.
    for (const auto& p : paths) list += p + L'\0';
    list += L'\0';
    // GHND gives zeroed movable memory, so the drop point and the remaining DROPFILES fields stay
    // 0.
    HGLOBAL mem = ::GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* df = static_cast<DROPFILES*>(::GlobalLock(mem));
    // The paths start right after the header and are marked as UTF-16.
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    ::GlobalUnlock(mem);
    ::SendMessageW(edit, WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0);

    // SendMessageW is synchronous, so the handler has already run. The paths arrive in drop order,
    // converted to UTF-8.
    EXPECT_EQ(dropped, (std::vector<std::string>{"C:\\ゲーム\\セーブ.dat", "D:\\b.sav"}));
}

TEST_F(Win32Ui, TextSelectionsCountCharacters) {
    auto form = m_tk->CreateForm(500, 4000, 2000);
    auto& box = form->AddTextBox(5001, {0, 0, 3000, 300});
    form->Show();
    box.SetText("表😀示abc");
    // Select counts characters: starting at 1 with length 2, it covers the emoji and 示.
    box.Select(1, 2);
    EXPECT_EQ(box.SelStart(), 1);
    EXPECT_EQ(box.SelLength(), 2);
    DWORD from = 0, to = 0;
    ::SendMessageW(Child(*form, 5001), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 1u);
    // The edit control's own positions count UTF-16 units: 1, plus 2 for the emoji and 1 for 示,
    // gives 4.
    EXPECT_EQ(to, 4u) << "the emoji is two UTF-16 units";
    box.SetFocus();
    EXPECT_TRUE(box.HasFocus());

    int typed = 0;
    box.onKeyPress = [&](int* key) {
        ++typed;
        if (*key == 'x') *key = 0;  // swallowed
    };
    // Emptied first, so the text after typing holds only what the handler let through.
    box.SetText("");
    ::SendMessageW(Child(*form, 5001), WM_CHAR, 'x', 0);
    ::SendMessageW(Child(*form, 5001), WM_CHAR, 'y', 0);
    // The handler sees both keys, but only 'y' reaches the text.
    EXPECT_EQ(typed, 2);
    EXPECT_EQ(box.Text(), "y");
}

TEST_F(Win32Ui, OptionButtonsFollowedByOneAnotherFormAGroup) {
    auto form = m_tk->CreateForm(500, 4000, 2000);
    // A frame, followed by two option buttons added right after one another.
    form->AddFrame(5100, {100, 100, 3700, 500}).SetCaption("OsType");
    auto& a = form->AddOptionButton(5101, {240, 340, 1000, 180});
    auto& b = form->AddOptionButton(5102, {1400, 340, 1000, 180});
    form->Show();
    a.SetValue(true);
    // Setting b clears a, as buttons in one group do.
    b.SetValue(true);
    EXPECT_FALSE(a.Value());
    EXPECT_TRUE(b.Value());
    int clicks = 0;
    a.onClick = [&] { ++clicks; };
    ::PostMessageW(Child(*form, 5101), BM_CLICK, 0, 0);
    Drain();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(a.Value());
    EXPECT_FALSE(b.Value());
}

TEST_F(Win32Ui, EnterAsTabSkipsHiddenBoxesAndFramesHideTheirOptions) {
    auto form = m_tk->CreateForm(500, 7000, 3000);
    auto& name = form->AddTextBox(5001, {100, 100, 2000, 300});
    auto& hidden = form->AddTextBox(5002, {100, 500, 2000, 300});
    form->AddTextBox(5003, {100, 900, 3000, 1200},
                     {.multiLine = true, .verticalScrollBar = true, .font = {"ＭＳ Ｐゴシック", 11.25}});
    // maxLength 2 becomes the edit control's text limit, which is checked below.
    form->AddTextBox(5004, {3300, 100, 500, 300}, {.maxLength = 2});
    form->AddLabel(5005, {3300, 500, 1000, 180}, keldo::ui::LabelStyle::Plain, {"ＭＳ Ｐゴシック", 9.75});
    auto& frame = form->AddFrame(5100, {4000, 1000, 2800, 500});
    // The option belongs to the frame, and its place is given relative to the frame.
    auto& option = form->AddOptionButton(5101, {240, 240, 1000, 180}, &frame);
    name.onKeyPress = [&](int* key) {
        // Enter (13) in the name box moves focus on as Tab would.
        if (*key == 13) form->SendTabKey();
    };
    hidden.SetVisible(false);
    form->Show();
    name.SetFocus();
    Drain();

    // Enter goes through the message loop as a real key would.
    ::PostMessageW(Child(*form, 5001), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PumpUntil([&] { return ::GetFocus() != Child(*form, 5001); });
    Drain();
    EXPECT_EQ(::GetFocus(), Child(*form, 5003)) << "the hidden box is passed over";
    // Tab leaves the multi-line box instead of going into its text.
    ::PostMessageW(Child(*form, 5003), WM_KEYDOWN, VK_TAB, 0x000F0001);
    PumpUntil([&] { return ::GetFocus() != Child(*form, 5003); });
    Drain();
    EXPECT_EQ(::GetFocus(), Child(*form, 5004));
    // The multi-line box keeps no tab character in its text.
    EXPECT_EQ(TextOfWindow(Child(*form, 5003)), L"");

    EXPECT_TRUE(::GetWindowLongW(Child(*form, 5003), GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(::SendMessageW(Child(*form, 5004), EM_GETLIMITTEXT, 0, 0), 2);
    auto height = [&](int id) {
        LOGFONTW lf{};
        ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Child(*form, id), WM_GETFONT, 0, 0)), sizeof lf, &lf);
        return lf.lfHeight;
    };
    const int dpi = static_cast<int>(::GetDpiForWindow(WindowOf(*form)));
    // Converts points to pixel height as -points * dpi / 72, written in hundredths of a point over
    // 7200. At 96 dpi, 11.25 points give -15 and 9.75 points give -13.
    EXPECT_EQ(height(5003), -::MulDiv(1125, dpi, 7200));
    EXPECT_EQ(height(5005), -::MulDiv(975, dpi, 7200));

    // The option sits in the frame, and goes and comes back with it.
    EXPECT_EQ(PlaceOf(Child(*form, 5101)).left, ::MulDiv(4240, dpi, 1440));
    // Hiding the frame also hides its option, both as a window and in the control's own state.
    frame.SetVisible(false);
    EXPECT_FALSE(::IsWindowVisible(Child(*form, 5101)));
    EXPECT_FALSE(option.Visible());
    frame.SetVisible(true);
    EXPECT_TRUE(::IsWindowVisible(Child(*form, 5101)));
    // Showing the frame brings back only its own option; the text box hidden elsewhere stays
    // hidden.
    EXPECT_FALSE(::IsWindowVisible(Child(*form, 5002)));
}

// A form that goes destroys its window only after the window has let go of
// it: the window's last messages (losing the focus, WM_DESTROY) find no object.
TEST_F(Win32Ui, AFormLetsGoOfItsWindowBeforeDestroyingIt) {
    auto form = m_tk->CreateForm(100, 3000, 1000);
    form->AddButton(1001, {0, 0, 1000, 400});
    form->Show();
    Drain();
    const HWND hwnd = WindowOf(*form);
    // The window's user data holds the form object once the form is up.
    ASSERT_NE(::GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
    // Static because the subclass procedure is a capture-less lambda that must convert to a plain
    // function pointer. The -1 start value tells a WM_DESTROY that never came apart from a cleared
    // 0.
    static LONG_PTR objectAtDestroy;
    objectAtDestroy = -1;
    ASSERT_TRUE(::SetWindowSubclass(
        hwnd,
        [](HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) -> LRESULT {
            if (msg == WM_DESTROY) objectAtDestroy = ::GetWindowLongPtrW(window, GWLP_USERDATA);
            return ::DefSubclassProc(window, msg, wParam, lParam);
        },
        7, 0));
    // Destroying the form destroys its window, and the user data must already be 0 when WM_DESTROY
    // arrives.
    form.reset();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(objectAtDestroy, 0);
}

// A display label shows a long name on one line, cut with an ellipsis (in the
// middle of a path, at the end of a plain name), and offers it whole as a tip.
TEST_F(Win32Ui, DisplayLabelsCutLongNamesOnOneLineAndTipThemWhole) {
    auto form = m_tk->CreateForm(100, 4000, 1000);
    auto& label = form->AddLabel(1001, {120, 120, 2000, 270}, keldo::ui::LabelStyle::Display);
    form->Show();
    Drain();
    const HWND hwnd = Child(*form, 1001);
    const std::string path = "HKEY_CURRENT_USER\\Software\\とても長いメーカー名の会社\\とても長いゲームのタイトル\\設定";
    const std::string process = "とても長い名前のゲームのプロセス名前ですよ本当に.exe";
    struct Case {
        std::string caption;
        LONG_PTR cut;
        std::string tip;  // empty: the label shows it whole, no tip
    } cases[] = {{path, SS_PATHELLIPSIS, path}, {process, SS_ENDELLIPSIS, process}, {"A.SAV", SS_ENDELLIPSIS, ""}};
    for (const Case& c : cases) {
        label.SetCaption(c.caption);
        // SS_ELLIPSISMASK isolates the ellipsis style bits, so exactly one kind of cut is
        // compared.
        EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_ELLIPSISMASK, c.cut) << c.caption;
        EXPECT_EQ(label.Caption(), c.caption) << "the label keeps the whole text";
        // The tooltip asks the form for the text of the label's tool.
        NMTTDISPINFOW request{};
        // Searches every tooltip window for the one owned by this form.
        request.hdr.hwndFrom = ::FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
        while (request.hdr.hwndFrom && ::GetWindow(request.hdr.hwndFrom, GW_OWNER) != WindowOf(*form))
            request.hdr.hwndFrom = ::FindWindowExW(nullptr, request.hdr.hwndFrom, TOOLTIPS_CLASSW, nullptr);
        ASSERT_TRUE(request.hdr.hwndFrom) << "the form has a tooltip";
        // Names the tool by the label's window handle, and sends the request to the form the way a
        // tooltip would.
        request.hdr.idFrom = reinterpret_cast<UINT_PTR>(hwnd);
        request.hdr.code = TTN_GETDISPINFOW;
        ::SendMessageW(WindowOf(*form), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
        // A text pointer comes back even for the short name, where it points to empty text.
        ASSERT_TRUE(request.lpszText);
        EXPECT_EQ(std::wstring(request.lpszText), Widen(c.tip));
    }
}

}  // namespace
