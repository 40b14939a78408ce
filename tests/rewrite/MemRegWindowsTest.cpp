// The memory and registry windows' runs through the headless forms, with the
// process list and the registry made up so every fault can be injected.
#include <gtest/gtest.h>

#include "codefile/DclKeldo.h"
#include "support/FakeProcesses.h"
#include "support/FakeRegistry.h"
#include "support/TestSupport.h"
#include "rewrite/frmRegEdit.h"

namespace keldo {
namespace {

using ui::Icon;
using ui::headless::RecordedMessage;
using Messages = std::vector<std::tuple<std::string, std::string, Icon>>;

// Flattens the recorded dialogs into (text, title, icon) tuples in the order they were shown, so
// one EXPECT_EQ checks both the count and the sequence of messages.
Messages Seen(const std::vector<RecordedMessage>& messages) {
    Messages out;
    for (const auto& m : messages) out.emplace_back(m.text, m.title, m.icon);
    return out;
}

// A memory code file for GAME.EXE as the interpreter leaves it.
DclKeldo::CodeFile MemoryFile(const std::vector<std::string>& lines, std::int16_t sleepTime = 0, long long interval = 0) {
    // The header and the window state both name GAME.EXE: the header drives the interpreter's
    // target, and the windows entry is what the memory window reads when it loads, together with
    // the repeat interval in milliseconds.
    DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetProcess, lines);
    file.CodeHeader.TargetProcessName = "GAME.EXE";
    file.CodeHeader.SleepTime = sleepTime;
    file.windows.Memory() = {"GAME.EXE", interval};
    return file;
}

class MemoryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own temp folder, so a KELDO.CFG found there can only come from this
        // run; the app is given the fake process list in place of the real one.
        app = std::make_unique<test::HeadlessApp>(dir.Path(), std::string(), test::ServicesWith{.processes = &os});
        ASSERT_TRUE(app->Start());
        // Process 40 is the game every memory test targets unless a case removes it.
        os.AddProcess(40, {"GAME.EXE"});
    }
    // Loads the window as a code file with these values would.
    frmMemEdit& Open(const std::vector<std::string>& lines, std::int16_t sleepTime = 0, long long interval = 0) {
        // Going through ShowRewriteWindow loads the window the same way the main window would
        // after reading a code file, rather than building the form directly.
        app->program->ShowRewriteWindow(MemoryFile(lines, sleepTime, interval));
        return app->program->Window<frmMemEdit>();
    }
    // The program writes its settings file only when it ends through the path that saves them, so
    // the file's presence tells which way it ended.
    bool SettingsSaved() const { return test::Exists(dir.File("KELDO.CFG")); }

    test::FakeProcesses os;
    test::TempDir dir;
    std::unique_ptr<test::HeadlessApp> app;
};

// With no delay and no interval, one click writes all lines once. The expected bytes show the
// widths: S100 puts 0x64 at 0x1000, and M1000 puts 1000 = 0x03E8 little-endian as E8 03 at 0x1004.
// The bytes in between stay unwritten ("..").
TEST_F(MemoryWindow, ASinglePassWritesEveryLineReportsAndGoesBack) {
    frmMemEdit& w = Open({"1000-S100", "1004-M1000"});
    app->Click(w.cmdMemoryEdit);
    EXPECT_EQ(os.Bytes(0x1000, 6), "64......E803");
    EXPECT_EQ(Seen(app->Dialogs().messages), (Messages{{"メモリを書き換えました", "書き換え完了", Icon::Information}}));
    EXPECT_TRUE(app->Main().Form().Visible());
    EXPECT_EQ(app->program->IfLoaded<frmMemEdit>(), nullptr);
    EXPECT_FALSE(app->toolkit.ended);
}

// Every case sets an interval of 1000 ms, so a successful pass would start the timer. Each failure
// must instead leave the window open, with the timer off and the program still running.
TEST_F(MemoryWindow, FailuresOfASinglePassAreReportedAndTheWindowStays) {
    struct Case {
        const char* name;
        std::function<void(test::FakeProcesses&)> fault;
        Messages messages;
        std::string second = "2000-S2";
    } cases[] = {
        {"no process", [](test::FakeProcesses& o) { o.processes.clear(); },
         {{"プロセスハンドルを取得できませんでした", "書き込みエラー", Icon::Exclamation}}},
        {"open refused", [](test::FakeProcesses& o) { o.openError = 5; },
         {{"プロセスハンドルを取得できませんでした", "書き込みエラー", Icon::Exclamation}}},
        {"a game the system guards", [](test::FakeProcesses& o) { o.openError = platform::kProcessGuarded; },
         {{"プロセスハンドルを取得できませんでした\r\nこのプロセスはシステムに保護されています (setgid・setuid "
           "のプログラムなど)。書き換えられるのは管理者だけです",
           "書き込みエラー", Icon::Exclamation}}},
        {"write fails", [](test::FakeProcesses& o) { o.failFrom = 0x2000; },
         {{"メモリを書き換えられませんでした\r\nデータ行 2: 2000-S2", "書き込みエラー", Icon::Exclamation}}},
        {"malformed line", [](test::FakeProcesses&) {},
         {{"不明なエラーが発生しました\r\nエラー番号 13\r\nデータ行 2: 2000-GG", "不明なエラー", Icon::Exclamation}},
         "2000-GG"},
    };
    // The cases share the fixture's fake and app. The end of the loop restores the fake and goes
    // back to the main window so that the next case opens a fresh window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frmMemEdit& w = Open({"1000-S1", c.second}, 0, 1000);
        // The fault is injected after the window opens, so only the click's pass sees it.
        c.fault(os);
        app->Dialogs().messages.clear();
        app->Click(w.cmdMemoryEdit);
        EXPECT_EQ(Seen(app->Dialogs().messages), c.messages);
        EXPECT_TRUE(w.Form().Visible());
        EXPECT_FALSE(w.Timer1->Enabled()) << "no repeating after a failed pass";
        EXPECT_FALSE(app->toolkit.ended);
        // 0x2000 belongs to the second line; in every case it must stay unwritten, whether the
        // failure came before it or at it.
        EXPECT_EQ(os.Bytes(0x2000, 1), "..");
        os.processes = {{40, {"GAME.EXE"}}};
        os.openError = 0;
        // An all-ones failFrom sets the failure address past any address a line can use, so writes
        // stop failing.
        os.failFrom = ~0ull;
        os.memory.clear();
        app->Click(w.cmdBackMain);
    }
}

// Each clock step is 1 ms here, so the measured time is the timer interval alone: three ticks at
// 1000 ms give exactly 3000 ms. The caption counts passes: 1 after the click, 4 after the three
// ticks.
TEST_F(MemoryWindow, RepeatsAtTheIntervalUntilTheGameIsGoneThenEndsSavingTheSettings) {
    app->toolkit.fakeClockStepMs = 1;
    frmMemEdit& w = Open({"1000-L1"}, 0, 1000);
    EXPECT_EQ(w.Form().Caption(), "MemoryEdit");
    app->Click(w.cmdMemoryEdit);
    EXPECT_TRUE(app->Dialogs().messages.empty());
    EXPECT_TRUE(w.Timer1->Enabled());
    EXPECT_TRUE(w.Form().Visible());
    EXPECT_EQ(w.Form().Caption(), "MemoryEdit - 実行中 (1回)") << "the window shows that it repeats";
    const long long first = app->toolkit.NowMilliseconds();
    for (int tick = 0; tick < 3; ++tick) {
        // Clearing the fake memory before each tick proves that each tick writes again rather than
        // leaving earlier bytes in place.
        os.memory.clear();  // the game changes the value back
        ASSERT_TRUE(app->toolkit.TickNext());
        EXPECT_EQ(os.Bytes(0x1000, 4), "01000000");
    }
    EXPECT_EQ(w.Form().Caption(), "MemoryEdit - 実行中 (4回)");
    EXPECT_EQ(app->toolkit.NowMilliseconds() - first, 3000);
    // The process list is queried once, at the click. Later ticks reuse that process instead of
    // searching for GAME.EXE again.
    EXPECT_EQ(os.listCalls, 1) << "the game found at the click stays the run's game";

    // Once the game's process is gone, the next tick ends the program quietly and still saves the
    // settings.
    os.End(40);
    EXPECT_TRUE(app->toolkit.TickNext());
    EXPECT_TRUE(app->toolkit.ended);
    EXPECT_TRUE(app->Dialogs().messages.empty());
    EXPECT_TRUE(SettingsSaved());
}

// A five-second delay is counted down in 100 ms clock steps while events are pumped. The hook runs
// on every DoEvents and records whether the button was ever enabled, whether anything was written
// early, whether focus left the back button, and each distinct caption.
TEST_F(MemoryWindow, ADelayedRunWaitsWithTheButtonOffWritesOnceAndEndsSavingTheSettings) {
    app->toolkit.fakeClockStepMs = 100;
    // With a delay, the run writes once and ends, so the 1000 ms interval is never used.
    frmMemEdit& w = Open({"1000-S5"}, 5, 1000);  // the interval plays no part
    bool buttonOnDuringWait = false, writtenDuringWait = false, backFocused = true;
    std::vector<std::string> captions;
    app->toolkit.onDoEvents = [&] {
        buttonOnDuringWait = buttonOnDuringWait || w.cmdMemoryEdit->Enabled();
        writtenDuringWait = writtenDuringWait || !os.memory.empty();
        backFocused = backFocused && w.cmdBackMain->HasFocus();
        if (captions.empty() || captions.back() != w.Form().Caption()) captions.push_back(w.Form().Caption());
    };
    const long long start = app->toolkit.NowMilliseconds();
    app->Click(w.cmdMemoryEdit);
    EXPECT_EQ(Seen(app->Dialogs().messages), (Messages{{"5秒後にコードを実行します", "起動時間確認", Icon::Information}}));
    EXPECT_GE(app->toolkit.NowMilliseconds() - start, 5000);
    EXPECT_FALSE(buttonOnDuringWait);
    EXPECT_FALSE(writtenDuringWait);
    EXPECT_TRUE(backFocused) << "the keyboard has the way back during the wait";
    // One caption per remaining whole second, from 5 down to 1. The write and the end follow the
    // last one.
    EXPECT_EQ(captions, (std::vector<std::string>{"MemoryEdit - 5秒後に実行", "MemoryEdit - 4秒後に実行",
                                                   "MemoryEdit - 3秒後に実行", "MemoryEdit - 2秒後に実行",
                                                   "MemoryEdit - 1秒後に実行"}));
    EXPECT_EQ(os.Bytes(0x1000, 1), "05");
    EXPECT_TRUE(app->toolkit.ended);
    EXPECT_TRUE(SettingsSaved());
}

// Each way of leaving is raised as an event at the third DoEvents of the countdown. The wait must
// then stop before it writes or even lists processes, and control returns to the main window.
TEST_F(MemoryWindow, LeavingTheWindowDuringTheWaitEndsItWithoutWriting) {
    using Leave = std::function<void(frmMemEdit&)>;
    const std::pair<const char*, Leave> ways[] = {
        {"close box", [](frmMemEdit& w) { w.Form().onCloseBox(); }},
        {"back button", [](frmMemEdit& w) { w.cmdBackMain->onClick(); }},
        {"Esc", [](frmMemEdit& w) { w.Form().onEscape(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.first);
        const Leave& leave = way.second;
        app->toolkit.fakeClockStepMs = 100;
        frmMemEdit& w = Open({"1000-S5"}, 5);
        int calls = 0;
        app->toolkit.onDoEvents = [&] {
            // Raise queues the action so that it runs inside the toolkit's event handling, as a
            // real user action would, instead of from within the hook itself.
            if (++calls == 3) app->toolkit.Raise([&] { leave(w); });
        };
        app->Click(w.cmdMemoryEdit);
        app->toolkit.onDoEvents = nullptr;
        EXPECT_TRUE(os.memory.empty());
        // A list count of zero shows that the run never reached the point where it looks for the
        // game.
        EXPECT_EQ(os.listCalls, 0);
        EXPECT_FALSE(app->toolkit.ended);
        EXPECT_TRUE(app->Main().Form().Visible());
        EXPECT_EQ(app->program->IfLoaded<frmMemEdit>(), nullptr);
    }
}

// The way back, then (typed ahead, in the same round of events) a code file
// opened from the main window: the window that waits is unloaded and another
// one shown while the wait's handler still runs. That handler ends without
// writing and without touching a window that is gone.
TEST_F(MemoryWindow, ACodeFileOpenedFromTheWaitLeavesTheWaitingWindowWhole) {
    app->toolkit.fakeClockStepMs = 100;
    const std::string next = dir.File("next.kld");
    // A minimal code file for the same game whose single line writes 7, so a later 07 at 0x1000
    // can only come from the newly shown window.
    test::WriteBytes(next, "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:GAME.EXE\r\n#CODE_START:\r\n1000-S7\r\n#CODE_END:\r\n");
    frmMemEdit& waiting = Open({"1000-S5"}, 5);
    int calls = 0;
    app->toolkit.onDoEvents = [&] {
        if (++calls != 3) return;
        // Both actions happen in the same DoEvents, so the waiting click handler is still on the
        // stack when its window is unloaded and replaced.
        app->Click(waiting.cmdBackMain);
        app->OpenCodeFile(next);
    };
    app->Click(waiting.cmdMemoryEdit);
    app->toolkit.onDoEvents = nullptr;
    frmMemEdit* shown = app->program->IfLoaded<frmMemEdit>();
    ASSERT_NE(shown, nullptr);
    // A different object must be loaded: the waiting window may not be reused or shown again.
    EXPECT_NE(shown, &waiting);
    EXPECT_TRUE(shown->Form().Visible());
    EXPECT_EQ(shown->Form().Caption(), "MemoryEdit");
    EXPECT_TRUE(os.memory.empty());
    EXPECT_FALSE(app->toolkit.ended);
    // Unloaded windows are freed only here, after the waiting handler has returned, so the
    // reference held by the handler stays valid until then.
    app->program->CollectUnloaded();  // between two messages, as the message loop does
    app->Click(shown->cmdMemoryEdit);
    EXPECT_EQ(os.Bytes(0x1000, 1), "07");
}

// Each case uses a fresh app in its own folder, because two of the cases end the program and the
// settings file must be checked per case. The fake process list is shared and restored at the end
// of the loop.
TEST_F(MemoryWindow, OtherDelayedRuns) {
    struct Case {
        const char* name;
        std::int16_t sleep;
        std::vector<std::string> lines;
        bool gameRunning;
        Messages messages;
        bool ends;
        const char* bytes;
    } cases[] = {
        {"negative delay: at once", -3, {"1000-S5"}, true,
         {{"-3秒後にコードを実行します", "起動時間確認", Icon::Information}}, true, "05"},
        {"no game: the program ends", 1, {"1000-S5"}, false,
         {{"1秒後にコードを実行します", "起動時間確認", Icon::Information}}, true, ".."},
        {"malformed line: reported, the program stays", 1, {"1000-S5", "1001-"}, true,
         {{"1秒後にコードを実行します", "起動時間確認", Icon::Information},
          {"不明なエラーが発生しました\r\nエラー番号 5\r\nデータ行 2: 1001-", "不明なエラー", Icon::Exclamation}},
         false, ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        test::HeadlessApp fresh(folder.Path(), std::string(), test::ServicesWith{.processes = &os});
        ASSERT_TRUE(fresh.Start());
        fresh.toolkit.fakeClockStepMs = 500;
        os.memory.clear();
        if (!c.gameRunning) os.processes.clear();
        fresh.program->ShowRewriteWindow(MemoryFile(c.lines, c.sleep));
        frmMemEdit& w = fresh.program->Window<frmMemEdit>();
        fresh.Click(w.cmdMemoryEdit);
        EXPECT_EQ(Seen(fresh.Dialogs().messages), c.messages);
        EXPECT_EQ(fresh.toolkit.ended, c.ends);
        EXPECT_EQ(test::Exists(folder.File("KELDO.CFG")), c.ends);
        EXPECT_EQ(os.Bytes(0x1000, 1), c.bytes);
        if (!c.ends) {
            EXPECT_TRUE(w.cmdMemoryEdit->Enabled()) << "another try is possible";
        }
        os.processes = {{40, {"GAME.EXE"}}};
    }
}

// The cases expect a lowercase "0x" followed by eight characters to give DWORD even when those
// characters are not hex digits or include a full-width one. An uppercase "0X" or a shorter "0x"
// value gives STRING, plain hex digits give BINARY, other text gives STRING, and empty data gives
// an empty kind.
TEST(DataFormatCheck, KindOfValueFromHowTheDataIsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"0x0000012C", "DWORD"}, {"0X0000012C", "STRING"}, {"0x1F", "STRING"},   {"0A1B", "BINARY"},
        {"1234", "BINARY"},      {"cafe", "BINARY"},       {"C:\\Games", "STRING"}, {"", ""},
        {"0xZZZZZZZZ", "DWORD"}, {"ＡＢ", "STRING"},       {"0x0000012Ｃ", "DWORD"},  {"Player One", "STRING"},
    };
    for (const auto& [data, kind] : cases) EXPECT_EQ(frmRegEdit::DataFormatCheck(data), kind) << data;
}

class RegistryWindow : public ::testing::Test {
protected:
    static constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Game";
    void SetUp() override {
        // The fake registry replaces the real one, and the game's key is created so that writes
        // have a place to go.
        app = std::make_unique<test::HeadlessApp>(dir.Path(), std::string(), test::ServicesWith{.registry = &reg});
        ASSERT_TRUE(app->Start());
        reg.AddKey(platform::RegistryRoot::CurrentUser, "Software\\Game");
    }
    frmRegEdit& Open(const std::vector<std::string>& lines, const std::string& key = kKey) {
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetRegistry, lines);
        file.CodeHeader.TargetRegistryKey = key;
        file.windows.Registry().registryKey = key;
        app->program->ShowRewriteWindow(file);
        return app->program->Window<frmRegEdit>();
    }
    // Returns null when no value of that name is stored under the game's key.
    const test::FakeRegistry::Stored* Value(const std::string& name) const {
        return reg.Find(platform::RegistryRoot::CurrentUser, "Software\\Game", name);
    }

    test::FakeRegistry reg;
    test::TempDir dir;
    std::unique_ptr<test::HeadlessApp> app;
};

TEST_F(RegistryWindow, WritesEveryValueInItsKindAndGoesBack) {
    // A line splits at its first dash only, so "Key-a-b" stores "a-b". An odd number of hex digits
    // is padded on the left: ABC becomes 0A BC. The DWORD 0x64 is stored as four little-endian
    // bytes, and text is stored without a terminating zero.
    frmRegEdit& w = Open({"Volume-0x00000064", "Name-Player One", "Flags-00FF", "Odd-ABC", "Up-0X00000064", "Key-a-b"});
    app->Click(w.cmdRegistryEdit);
    EXPECT_EQ(Seen(app->Dialogs().messages), (Messages{{"レジストリを書き換えました", "書き換え完了", Icon::Information}}));
    using Bytes = std::vector<std::uint8_t>;
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const std::tuple<const char*, std::uint32_t, Bytes> expected[] = {
        {"Volume", platform::kRegDword, {0x64, 0, 0, 0}},
        {"Name", platform::kRegSz, text("Player One")},
        {"Flags", platform::kRegBinary, {0x00, 0xFF}},
        {"Odd", platform::kRegBinary, {0x0A, 0xBC}},
        {"Up", platform::kRegSz, text("0X00000064")},
        {"Key", platform::kRegSz, text("a-b")},
    };
    for (const auto& [name, type, bytes] : expected) {
        SCOPED_TRACE(name);
        const auto* v = Value(name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, type);
        EXPECT_EQ(v->bytes, bytes);
    }
    // Every key the window opened has been closed again.
    EXPECT_EQ(reg.liveKeys, 0);
    EXPECT_TRUE(app->Main().Form().Visible());
    EXPECT_EQ(app->program->IfLoaded<frmRegEdit>(), nullptr);
}

// Every line is checked before the first value is written: a malformed line
// leaves the key as it was.
TEST_F(RegistryWindow, FailuresAreReportedTheWindowStaysAndNothingIsWritten) {
    // This key is added to the fake as well, so the refusal must come from the window's own check
    // and not from a missing key.
    static constexpr const char* kRunKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string key;
        Messages messages;
        std::vector<std::string> written;
    } cases[] = {
        {"a line without name and data: nothing is written", {"Volume-0x00000064", "Flags"}, kKey,
         {{"「値の名前-データ」の形になっていない行があります。レジストリは書き換えていません\r\nFlags", "コードファイルエラー",
           Icon::Exclamation}},
         {}},
        {"a line with no data", {"Volume-0x00000064", "Name-"}, kKey,
         {{"「値の名前-データ」の形になっていない行があります。レジストリは書き換えていません\r\nName-", "コードファイルエラー",
           Icon::Exclamation}},
         {}},
        {"a key that does not exist", {"Volume-0x00000064"}, "HKEY_CURRENT_USER\\Software\\Other",
         {{"レジストリを書き換えられませんでした\r\nエラー番号 1", "書き込みエラー", Icon::Exclamation}}, {}},
        {"a key without a backslash", {"Volume-0x00000064"}, "HKEY_CURRENT_USER",
         {{"不明なエラーが発生しました\r\nエラー番号 5", "不明なエラー", Icon::Exclamation}}, {}},
        {"a text Shift-JIS cannot hold, after a good value", {"Volume-0x00000064", "Name-😀"}, kKey,
         {{"不明なエラーが発生しました\r\nエラー番号 13", "不明なエラー", Icon::Exclamation}}, {}},
        {"DWORD form with digits that are not hexadecimal", {"Flags-00FF", "Volume-0xZZZZZZZZ"}, kKey,
         {{"不明なエラーが発生しました\r\nエラー番号 13", "不明なエラー", Icon::Exclamation}}, {}},
        // The loader refuses such a file; a code file that reaches the window
        // some other way is not written either.
        {"a key from which Windows starts programs", {"Updater-C:\\x.exe"}, kRunKey,
         {{"このキーは Windows がプログラムやライブラリを自動で起動する場所なので、コードファイルからは書き換えられません\r\n" +
               std::string(kRunKey),
           "コードファイルエラー", Icon::Exclamation}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is reset for each case, leaving only the game key and the Run key.
        reg.keys.clear();
        reg.AddKey(platform::RegistryRoot::CurrentUser, "Software\\Game");
        // Dropping the first 18 characters removes "HKEY_CURRENT_USER\" (17 characters plus the
        // backslash), which leaves the path under the root.
        reg.AddKey(platform::RegistryRoot::CurrentUser, std::string(kRunKey).substr(18));
        app->Dialogs().messages.clear();
        frmRegEdit& w = Open(c.lines, c.key);
        app->Click(w.cmdRegistryEdit);
        EXPECT_EQ(Seen(app->Dialogs().messages), c.messages);
        std::vector<std::string> written;
        // The names stored under the first key the fake holds are compared with the expected names
        // in upper case, the form the fake keeps them in. Every case expects none.
        for (const auto& [name, stored] : reg.keys.begin()->second) written.push_back(name);
        std::vector<std::string> expected;
        for (const auto& n : c.written) expected.push_back(utf8::Upper(n));
        EXPECT_EQ(written, expected);
        // No set call reached the fake at all, including for the good lines that come before a bad
        // one.
        EXPECT_TRUE(reg.sets.empty());
        EXPECT_TRUE(w.Form().Visible());
        EXPECT_FALSE(app->toolkit.ended);
        EXPECT_EQ(reg.liveKeys, 0);
        app->Click(w.cmdBackMain);
    }
}

// An empty list of lines passes validation trivially and reports success without making any call
// to set a value.
TEST_F(RegistryWindow, NoDataLinesGiveTheSuccessMessageAtOnce) {
    app->Click(Open({}).cmdRegistryEdit);
    EXPECT_EQ(Seen(app->Dialogs().messages), (Messages{{"レジストリを書き換えました", "書き換え完了", Icon::Information}}));
    EXPECT_TRUE(reg.sets.empty());
}

}  // namespace
}  // namespace keldo
