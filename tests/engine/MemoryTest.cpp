// Writing a running process's memory: bytes checked in a real child process,
// the name match, and the faults of the process calls through a made-up list.
#include <gtest/gtest.h>

#include <variant>

#include "base/KeldoError.h"
#include "engine/MemoryWrite.h"
#include "runs/MemoryRun.h"
#include "support/ChildGame.h"
#include "support/ErrorNumber.h"
#include "support/FakeProcesses.h"
#include "support/MemoryRunOnce.h"
#include "support/TestSupport.h"

namespace keldo {
namespace memory_test {

// Runs one line through test::MemoryRunOnce against whichever process list is passed in; the
// fixture below passes its fake list and the two-argument overload passes the real one.
int MemoryWrite(const std::string& name, const std::string& line, platform::Processes& processes) {
    return test::MemoryRunOnce(processes, name, line);
}
int MemoryWrite(const std::string& name, const std::string& line) {
    return MemoryWrite(name, line, test::RealServices().processes);
}

// The run of a memory code file with these lines: its plan, or its refusal.
DclKeldo::CodeFile MemoryFile(const std::string& name, const std::vector<std::string>& lines) {
    // Only the target process name is set on top of what test::CodeFileWith builds, so every test
    // run differs only in its name and data lines.
    DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetProcess, lines);
    file.CodeHeader.TargetProcessName = name;
    return file;
}

// The initializers depend on field order: run is built from file and planned from run.Plan(), so
// file must stay declared before run and run before planned. Otherwise run would be handed an
// unbuilt file.
struct PlannedRun {
    PlannedRun(platform::Processes& processes, const std::string& name, const std::vector<std::string>& lines)
        : file(MemoryFile(name, lines)), run(processes, file), planned(run.Plan()) {}
    const runs::Refusal* Refused() const { return std::get_if<runs::Refusal>(&planned); }
    // std::get throws std::bad_variant_access when planned holds a Refusal, so callers check
    // Refused() first.
    runs::MemoryOutcome Pass() { return run.Execute(std::get<runs::MemoryPlan>(planned)); }
    DclKeldo::CodeFile file;
    runs::MemoryRun run;
    runs::Planned<runs::MemoryPlan> planned;
};

}  // namespace memory_test

namespace {

using memory_test::MemoryWrite;
using memory_test::PlannedRun;

TEST(MemoryWrite, DataLinesLandInARealProcessByteForByte) {
    test::ChildGame game;
    struct Case {
        std::uint32_t offset;
        const char* value;  // after "START-" or "START>END-"
        std::uint32_t endOffset;  // 0: no range
        const char* bytes;        // the buffer from offset on, after the write
    } cases[] = {
        {0x10, "S100", 0, "6411"},            // one byte, the next untouched
        {0x20, "s-1", 0, "FF21"},
        {0x30, "M1000", 0, "E8033233"},
        {0x40, "L1", 0, "0100000044"},
        {0x50, "ABC", 0, "0ABC52"},
        {0x60, "$AB", 0, "414262"},
        {0x70, "00", 0x7F, "0000000000000000000000000000000080"},
        {0x80, "AABB", 0x82, "AABBAABB84"},     // the last repetition runs past END
        {0x92, "FF", 0x90, "9293"},             // END below START: nothing
    };
    for (const auto& c : cases) {
        // Bytes() returns hex text, two characters a byte, and the child's buffer holds at each
        // offset the low byte of that offset. So "6411" means byte 0x10 became 100 (0x64) and 0x11
        // kept 0x11. "M1000" gives 0x3E8 as two little-endian bytes, E8 03. "ABC" is padded to 0A
        // BC. "$AB" is written as the characters 41 42.
        std::string line = game.At(c.offset);
        if (c.endOffset) line += ">" + game.At(c.endOffset);
        line += std::string("-") + c.value;
        SCOPED_TRACE(line);
        EXPECT_EQ(MemoryWrite(game.Name(), line), 0);
        const std::string all = game.Bytes(0x100);
        // The slice starts at offset * 2 because of the two hex characters a byte, and it spans as
        // many characters as the expected text.
        EXPECT_EQ(all.substr(c.offset * 2, std::string(c.bytes).size()), c.bytes);
    }
}

TEST(MemoryWrite, OnePassWritesEveryLineAndAGameThatIsGoneIsNotFound) {
    auto game = std::make_unique<test::ChildGame>();
    // 305419896 is 0x12345678, stored little-endian as 78 56 34 12, and 8>11 zeroes bytes 8 to 11.
    // Bytes 4 to 7 and byte 12 keep their own offsets, which gives the expected text.
    const std::vector<std::string> lines = {game->At(0) + "-L305419896", game->At(8) + ">" + game->At(11) + "-S0"};
    PlannedRun run(test::RealServices().processes, game->Name(), lines);
    ASSERT_EQ(run.Refused(), nullptr);
    const auto outcome = run.Pass();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.linesWritten, 2u);
    EXPECT_EQ(game->Bytes(13), "7856341204050607000000000C");
    const std::string name = game->Name();
    game->Exit();
    // The same planned run, passed again after its process has exited, reports kMemoryNoProcess
    // rather than failing a write.
    EXPECT_EQ(run.Pass().result, EditEngine::kMemoryNoProcess);
    // Started again (a new id, maybe a new address): the next pass finds it.
    test::ChildGame again(name);
    PlannedRun next(test::RealServices().processes, name, {again.At(0) + "-S7"});
    ASSERT_EQ(next.Refused(), nullptr);
    EXPECT_EQ(next.Pass().result, 0);
    EXPECT_EQ(again.Bytes(2), "0701");
}

TEST(MemoryWrite, AnUnmappedAddressFailsWithTwoAfterTheBytesBefore) {
    test::ChildGame game;
    // The buffer is 64 KiB: a range running past its end writes up to it.
    const std::string line = game.At(0xFFFE) + ">" + game.At(0x10001) + "-EE";
    EXPECT_EQ(MemoryWrite(game.Name(), line), EditEngine::kMemoryWriteFailed);
    EXPECT_EQ(game.Bytes(0x10000).substr(0xFFFE * 2), "EEEE");
}

TEST(MemoryWrite, ACodePatchChangesWhatTheGamesFunctionReturnsAndNotItsFile) {
    test::ChildGame game;
    const std::string fileBefore = test::ReadBytes(game.Program());
    EXPECT_EQ(game.Score(), "5A5A1334");
    char offset[24];
    // The offset is written as bare uppercase hex, because the line's address takes the form name
    // + "+" + offset.
    std::snprintf(offset, sizeof offset, "%llX", static_cast<unsigned long long>(game.FunctionOffset()));
    // mov eax, 7; ret
    PlannedRun run(test::RealServices().processes, game.Name(), {game.Name() + "+" + offset + "-B807000000C3"});
    ASSERT_EQ(run.Refused(), nullptr);
    auto process = test::RealServices().processes.ProcessOpen(static_cast<std::uint32_t>(game.Pid()));
    // The six bytes checked are the length of the patch B807000000C3, before and after the write.
    EXPECT_EQ(process->RangeAccess(game.Base() + game.FunctionOffset(), 6), platform::PageAccess::Code);
    const auto outcome = run.Pass();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.mismatchedLines.empty()) << "the read-back covers the code";
    EXPECT_EQ(game.Score(), "7");
    // Still code, not writable data; and the program on disk as it was.
    EXPECT_EQ(process->RangeAccess(game.Base() + game.FunctionOffset(), 6), platform::PageAccess::Code);
    // The patch changed only the running image, so the program file's bytes compare equal to those
    // read before.
    EXPECT_EQ(test::ReadBytes(game.Program()), fileBefore);
    // A guard page (no access at all) is not written through.
    EXPECT_EQ(process->RangeAccess(game.Address() + 0x10000, 1), platform::PageAccess::NoAccess);
}

TEST(MemoryWrite, AProcessIsListedAndFoundByItsProgram) {
    test::ChildGame game;
    bool listed = false;
    // The child's entry carries exactly one executable path, the program it was started from.
    for (const auto& entry : test::RealServices().processes.ProcessList())
        if (entry.id == static_cast<std::uint32_t>(game.Pid())) {
            listed = true;
            EXPECT_EQ(entry.executables, (std::vector<std::string>{game.Program()}));
        }
    EXPECT_TRUE(listed);
    // Lowercasing the name checks that both lookup and writing ignore letter case. Writing S9 at
    // offset 4 leaves bytes 0 to 3 as 00 to 03.
    std::string lower = game.Name();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(test::ProcessIdOfRun(test::RealServices().processes, lower), static_cast<std::uint32_t>(game.Pid()));
    EXPECT_EQ(MemoryWrite(lower, game.At(4) + "-S9"), 0);
    EXPECT_EQ(game.Bytes(5), "0001020309");
}

TEST(ProcessName, FileNamePartWithLetterCaseIgnored) {
    struct Case {
        std::vector<std::string> executables;
        const char* name;
        bool matches;
    } cases[] = {
        {{"game.exe"}, "GAME.EXE", true},
        {{"GAME.EXE"}, "game.exe", true},
        {{"C:\\Games\\Game.exe"}, "GAME.EXE", true},
        {{"/usr/bin/wine64-preloader", "C:\\Games\\GAME.EXE"}, "game.exe", true},
        {{"/opt/game/bin/game.exe"}, "GAME.EXE", true},
        {{"GAME.EXE"}, "GAME", false},                // no extension, no match
        {{"C:\\Games\\GAME.EXE"}, "C:\\Games\\GAME.EXE", false},  // a name with its folder never matches
        {{"MYGAME.EXE"}, "GAME.EXE", false},
        {{}, "GAME.EXE", false},
    };
    // Matching compares the last path part of each listed executable, case ignored, with either
    // "\" or "/" as separator. A name carrying a folder, lacking the extension or only ending the
    // same way never matches.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry is built as id 1 with the case's executables; only the executables take part
        // in the match.
        EXPECT_EQ(platform::ProcessNameMatches({1, c.executables}, c.name), c.matches);
    }
}

// The fixture's MemoryWrite hides the namespace one and sends every call to the fake list os,
// which counts lists, opens, range queries and writes.
class MemoryFaults : public ::testing::Test {
protected:
    int MemoryWrite(const std::string& name, const std::string& line) { return memory_test::MemoryWrite(name, line, os); }
    test::FakeProcesses os;
};

// Processes 30 and 12 both match "Game.Exe" in any case. 30 is chosen because it comes first in
// list order, not because of its lower or higher id.
TEST_F(MemoryFaults, TheFirstProcessOfTheNameInListOrderIsOpened) {
    os.AddProcess(4, {"explorer.exe"});
    os.AddProcess(30, {"game.exe"});
    os.AddProcess(12, {"GAME.EXE"});
    EXPECT_EQ(test::ProcessIdOfRun(os, "Game.Exe"), 30u);
    EXPECT_EQ(test::ProcessIdOfRun(os, "other.exe"), 0u);
    // Opens made by the lookups above are cleared, so only the write's own open is compared.
    os.opened.clear();
    EXPECT_EQ(MemoryWrite("GAME.EXE", "1000-S1"), 0);
    EXPECT_EQ(os.opened, (std::vector<std::uint32_t>{30}));
    // No handle is left live after the one-off run.
    EXPECT_EQ(os.liveHandles, 0);
}

TEST_F(MemoryFaults, OneLookAndOneOpenPerRunAndOneCallPerPass) {
    os.AddProcess(7, {"GAME.EXE"});
    // Four lines, one with an address above 0x7FFFFFFF, still need a single process lookup and
    // open from Plan(). Each of the three passes makes one range query, not one per line.
    const std::vector<std::string> lines = {"1000>100F-00", "2000-L1", "3000-$ABC", "80000000-AABBCCDD"};
    PlannedRun run(os, "GAME.EXE", lines);
    ASSERT_EQ(run.Refused(), nullptr);
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(run.Pass().result, 0);
    EXPECT_EQ(os.listCalls, 1);
    EXPECT_EQ(os.openCalls, 1);
    EXPECT_EQ(os.rangesCalls, 3);
    EXPECT_EQ(os.Bytes(0x80000000u, 4), "AABBCCDD");
    // "$ABC" is written as its three characters 41 42 43.
    EXPECT_EQ(os.Bytes(0x3000, 3), "414243");
}

// A repeating run keeps the game it found; only when that one has gone is the
// name looked up again, so a second copy started meanwhile is not written.
TEST_F(MemoryFaults, TheRunKeepsItsGameAndLooksAgainOnlyWhenItHasGone) {
    os.AddProcess(7, {"GAME.EXE"});
    PlannedRun run(os, "GAME.EXE", {"1000-S1"});
    ASSERT_EQ(run.Refused(), nullptr);
    // Plan() already fixed the process at 7, before any pass.
    EXPECT_EQ(run.run.ProcessId(), 7u);
    os.AddProcess(3, {"GAME.EXE"});  // listed first from now on
    EXPECT_FALSE(run.Pass().processChanged);
    EXPECT_EQ(run.run.ProcessId(), 7u);
    // Only once 7 has ended does the next pass look the name up again. It picks 3 and marks
    // processChanged.
    os.End(7);
    const auto after = run.Pass();
    EXPECT_TRUE(after.processChanged);
    EXPECT_EQ(after.result, 0);
    EXPECT_EQ(run.run.ProcessId(), 3u);
    os.End(3);
    const auto gone = run.Pass();
    EXPECT_EQ(gone.result, EditEngine::kMemoryNoProcess);
    // Once 3 has gone as well, no further process is opened, so the open list holds exactly 7 and
    // 3.
    EXPECT_EQ(os.opened, (std::vector<std::uint32_t>{7, 3}));
}

TEST_F(MemoryFaults, ARangeAcrossTheSignedBoundaryIsWrittenWhole) {
    os.AddProcess(7, {"GAME.EXE"});
    // The four bytes 7FFFFFFE to 80000001 cross 0x80000000, and all four are written.
    EXPECT_EQ(MemoryWrite("GAME.EXE", "7FFFFFFE>80000001-11"), 0);
    EXPECT_EQ(os.Bytes(0x7FFFFFFEu, 4), "11111111");
}

TEST_F(MemoryFaults, AMalformedLineRefusesTheRunBeforeAnyProcessIsLookedUp) {
    os.AddProcess(7, {"GAME.EXE"});
    struct Case {
        const char* line;
        int error;
    } cases[] = {{"1000S1", 5}, {"1000-", 5}, {"1000-$", 5}, {"XYZ-S1", 13}, {"1000-GG", 13},
                 {"1000-S", 13}, {"10000000000000000-S1", 6}, {"1000-L99999999999", 6},
                 {"[1000-S1", 13}, {"GAME.EXE+-S1", 13}, {"1000-S1>2000", 5}};
    // Lines without a dash or data, or with a trailing "S1>2000", give 5. Bad hex, an unknown
    // letter or an empty "S" or bracket or "+" form give 13. The over-long address and the
    // too-large L value give 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A good line before it is not written either.
        PlannedRun run(os, "GAME.EXE", {"2000-S1", c.line});
        ASSERT_NE(run.Refused(), nullptr);
        EXPECT_EQ(run.Refused()->check, runs::Check::DataLine);
        EXPECT_EQ(run.Refused()->error, c.error);
        EXPECT_EQ(run.Refused()->dataLine, 2);
        // The one-off path throws an error carrying the same number the planned run's refusal
        // records.
        EXPECT_EQ(test::ErrorNumberOf([&] { (void)MemoryWrite("GAME.EXE", c.line); }), c.error);
    }
    // Every case was refused without a single process lookup and without a byte written.
    EXPECT_EQ(os.listCalls, 0);
    EXPECT_TRUE(os.memory.empty());
}

TEST_F(MemoryFaults, NoProcessOrARefusedOpenGivesOneAndAFailedWriteTwo) {
    EXPECT_EQ(MemoryWrite("GAME.EXE", "1000-S1"), EditEngine::kMemoryNoProcess);
    // With no matching process nothing is opened at all.
    EXPECT_EQ(os.openCalls, 0);

    os.AddProcess(7, {"GAME.EXE"});
    os.openError = 5;  // access denied
    PlannedRun refused(os, "GAME.EXE", {"1000-S1"});
    ASSERT_NE(refused.Refused(), nullptr);
    EXPECT_EQ(refused.Refused()->check, runs::Check::Process);
    // A failed open refuses the run at planning time as a Process check, keeping the system's
    // error number.
    EXPECT_EQ(refused.Refused()->systemError, 5);
    EXPECT_TRUE(os.memory.empty());

    os.openError = 0;
    os.failFrom = 0x1002;
    PlannedRun failing(os, "GAME.EXE", {"0F00-S1", "1000>1003-S0", "2000-S1"});
    const auto failed = failing.Pass();
    EXPECT_EQ(failed.result, EditEngine::kMemoryWriteFailed);
    EXPECT_EQ(failed.linesWritten, 1u);
    EXPECT_EQ(failed.dataLine, 2);
    EXPECT_EQ(os.Bytes(0x1000, 4), "0000....");  // the bytes before the failure stay
    EXPECT_EQ(os.Bytes(0x2000, 1), "..");        // no line after it is written
}

TEST_F(MemoryFaults, EndBelowStartOpensTheProcessAndWritesNothing) {
    // End below start still needs the process: without one the result is kMemoryNoProcess, and
    // with one it is 0 with no write call made.
    EXPECT_EQ(MemoryWrite("GAME.EXE", "1002>1000-FF"), EditEngine::kMemoryNoProcess);
    os.AddProcess(7, {"GAME.EXE"});
    EXPECT_EQ(MemoryWrite("GAME.EXE", "1002>1000-FF"), 0);
    EXPECT_EQ(os.writeCalls, 0);
    // No lines at all: nothing to look for.
    os.listCalls = 0;
    // An empty line list plans and passes with result 0 without ever listing processes.
    PlannedRun none(os, "GONE.EXE", {});
    ASSERT_EQ(none.Refused(), nullptr);
    EXPECT_EQ(none.Pass().result, 0);
    EXPECT_EQ(os.listCalls, 0);
}

}  // namespace
}  // namespace keldo
