// The memory run over time, on a stand-in clock and a made-up game: the wait
// of a delayed run, the repeats, the passes asked for, the game gone, a stop.
#include <gtest/gtest.h>

#include <functional>

#include "runs/MemorySession.h"
#include "support/FakeProcesses.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

// Time passes only when the session waits; onWait sees each wait (from 1)
// before it ends and may end the game, or ask for a stop (false).
struct StandInClock : runs::SessionClock {
    // Runs a runs::MemorySession to its end with RunToEnd, against FakeProcesses and a
    // StandInClock whose time moves only inside WaitUntil. That makes the elapsed time exactly
    // what the session's waits asked for. Each case sets the code file's sleep time, the interval
    // and pass limit, whether a game runs, and what happens at each wait. It then checks the end,
    // the pass count, the elapsed time, the messages and the byte at 0x1000, and that a finished
    // session writes nothing more.
    long long now = 50'000;
    int waits = 0;
    std::function<bool(int wait)> onWait;
    long long NowMilliseconds() override { return now; }
    // onWait sees the wait count 1, 2 and so on first; false returns before time moves. Otherwise
    // time jumps to whenMs and never goes backward.
    bool WaitUntil(long long whenMs) override {
        if (onWait && !onWait(++waits)) return false;
        now = std::max(now, whenMs);
        return true;
    }
};

using runs::SessionEnd;
using Texts = std::vector<std::string>;

TEST(MemorySession, TheScheduleFromStartToEnd) {
    const std::string done = "メモリを書き換えました";
    const std::string noProcess = "プロセスハンドルを取得できませんでした";
    struct Case {
        const char* name;
        std::int16_t sleep;
        long long interval, maxPasses;
        std::vector<std::string> lines;
        // Before the run (false: no game), and what happens at each wait.
        bool gameRunning;
        std::function<bool(test::FakeProcesses&, int wait)> onWait;
        SessionEnd end;
        long long passes;
        // Counts only clock moves: three passes 1000 apart take 2000, a sleep of 5 gives 5000, and
        // a negative sleep gives 0.
        long long elapsed;
        Texts messages;
        const char* bytes;  // at 1000 afterwards
    } cases[] = {
        {"single pass", 0, 0, 0, {"1000-S5"}, true, {}, SessionEnd::Done, 1, 0, {done}, "05"},
        {"single pass, no game", 0, 0, 0, {"1000-S5"}, false, {}, SessionEnd::Failed, 0, 0, {noProcess}, ".."},
        {"single pass, a line that cannot be written", 0, 0, 0, {"1000-S5", "9000-S1"}, true, {}, SessionEnd::Failed, 0, 0,
         {"メモリを書き換えられませんでした\r\nデータ行 2: 9000-S1"}, "05"},
        {"no data lines: nothing to write, no game needed", 0, 0, 0, {}, false, {}, SessionEnd::Done, 1, 0, {done}, ".."},
        {"repeating, the passes asked for", 0, 1000, 3, {"1000-S5"}, true, {}, SessionEnd::Done, 3, 2000, {}, "05"},
        {"repeating until the game is gone", 0, 1000, 0, {"1000-S5"}, true,
         [](test::FakeProcesses& os, int wait) {
             // The game ends during the second wait, so the pass after it finds no game: two
             // passes, and the session ends with EndProgram.
             if (wait == 2) os.End(40);
             return true;
         },
         SessionEnd::EndProgram, 2, 2000, {}, "05"},
        {"repeating, stopped in the second wait", 0, 1000, 0, {"1000-S5"}, true,
         [](test::FakeProcesses&, int wait) { return wait < 2; }, SessionEnd::Stopped, 2, 1000, {}, "05"},
        {"delayed: the interval plays no part", 5, 1000, 0, {"1000-S5"}, true, {}, SessionEnd::EndProgram, 1, 5000, {}, "05"},
        {"delayed by a negative time: at once", -3, 0, 0, {"1000-S5"}, true, {}, SessionEnd::EndProgram, 1, 0, {}, "05"},
        {"delayed, no game: quietly", 2, 0, 0, {"1000-S5"}, false, {}, SessionEnd::EndProgram, 0, 2000, {}, ".."},
        {"delayed, a line that cannot be converted: said, the program goes on", 2, 0, 0, {"1000-S5", "1001-"}, true, {},
         SessionEnd::Failed, 0, 2000, {"不明なエラーが発生しました\r\nエラー番号 5\r\nデータ行 2: 1001-"}, ".."},
        {"delayed, stopped during the wait", 2, 0, 0, {"1000-S5"}, true,
         [](test::FakeProcesses&, int) { return false; }, SessionEnd::Stopped, 0, 0, {}, ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeProcesses os;
        os.failFrom = 0x9000;
        if (c.gameRunning) os.AddProcess(40, {"GAME.EXE"});
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetProcess, c.lines);
        file.CodeHeader.TargetProcessName = "GAME.EXE";
        file.CodeHeader.SleepTime = c.sleep;
        StandInClock clock;
        // Binds the case's onWait to this iteration's processes, so a case can end the game it
        // started.
        if (c.onWait) clock.onWait = [&](int wait) { return c.onWait(os, wait); };
        const long long start = clock.now;

        runs::MemorySession session(os, file, {0, c.interval, c.maxPasses});
        // A delay notice exists whenever the sleep time is nonzero, negative values included.
        EXPECT_EQ(session.DelayNotice().has_value(), c.sleep != 0);
        const runs::SessionStep step = runs::RunToEnd(session, clock);
        EXPECT_EQ(step.end, c.end);
        EXPECT_EQ(session.End(), c.end);
        EXPECT_EQ(session.State(), runs::SessionState::Finished);
        EXPECT_EQ(session.Passes(), c.passes);
        EXPECT_EQ(clock.now - start, c.elapsed);
        Texts texts;
        for (const Message& m : step.messages) texts.push_back(m.text);
        EXPECT_EQ(texts, c.messages);
        EXPECT_EQ(os.Bytes(0x1000, 1), c.bytes);
        // Once finished, nothing more is written.
        os.memory.clear();
        EXPECT_EQ(session.Pass(clock.now).end, c.end);
        EXPECT_TRUE(os.memory.empty());
    }
}

}  // namespace
}  // namespace keldo
