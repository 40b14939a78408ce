// Writing a running process's memory: bytes checked in a real child process,
// the name match, and the faults of the process calls through a made-up list.
#include <gtest/gtest.h>

#include "base/KeldoError.h"
#include "engine/MemoryWrite.h"
#include "FakeProcessOs.h"
#include "support/ChildGame.h"
#include "support/ErrorNumber.h"

namespace keldo {
namespace {

using EditEngine::MemoryPassWrite;
using EditEngine::MemoryWrite;

// Each case writes one line into the child's buffer, then reads its first 0x100 bytes back. In
// this buffer each byte starts out equal to its own offset, so the byte after a write shows it was
// left alone: "S100" at 0x10 gives 64, and 0x11 still reads 11.
TEST(MemoryWrite, DataLinesLandInARealProcessByteForByte) {
    test::ChildGame game;
    struct Case {
        std::uint32_t offset;
        const char* value;  // after "START-" or "START>END-"
        std::uint32_t endOffset;  // 0: no range
        // Two hex digits per byte, so a case checks strlen(bytes) / 2 bytes.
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
        std::string line = game.At(c.offset);
        // A line is START, an optional ">END", then "-" and the value, with addresses written as
        // game.At gives them.
        if (c.endOffset) line += ">" + game.At(c.endOffset);
        line += std::string("-") + c.value;
        SCOPED_TRACE(line);
        EXPECT_EQ(MemoryWrite(game.Name(), line), 0);
        const std::string all = game.Bytes(0x100);
        // The offset is doubled because each byte takes two hex digits: offset 0x10 starts at
        // character 32.
        EXPECT_EQ(all.substr(c.offset * 2, std::string(c.bytes).size()), c.bytes);
    }
}

TEST(MemoryWrite, OnePassWritesEveryLineAndAGameThatIsGoneIsNotFound) {
    auto game = std::make_unique<test::ChildGame>();
    // L305419896 is 0x12345678, stored little-endian as 78 56 34 12 at offsets 0..3. The S0 range
    // 8..11 repeats its one byte four times, so offsets 4..7 keep 04..07 and offset 12 keeps 0C.
    const std::vector<std::string> lines = {game->At(0) + "-L305419896", game->At(8) + ">" + game->At(11) + "-S0"};
    const auto outcome = MemoryPassWrite(game->Name(), lines);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.linesWritten, 2u);
    EXPECT_EQ(game->Bytes(13), "7856341204050607000000000C");
    const std::string name = game->Name();
    game->Exit();
    // After the child exits, the same lines find no process of that name.
    EXPECT_EQ(MemoryPassWrite(name, lines).result, EditEngine::kMemoryNoProcess);
    // Started again (a new id, maybe a new address): the next pass finds it.
    test::ChildGame again(name);
    const std::vector<std::string> lines2 = {again.At(0) + "-S7"};
    EXPECT_EQ(MemoryPassWrite(name, lines2).result, 0);
    EXPECT_EQ(again.Bytes(2), "0701");
}

TEST(MemoryWrite, AnUnmappedAddressFailsWithTwoAfterTheBytesBefore) {
    test::ChildGame game;
    // The buffer is 64 KiB: a range running past its end writes up to it.
    const std::string line = game.At(0xFFFE) + ">" + game.At(0x10001) + "-EE";
    // The range covers 0xFFFE to 0x10001. Offsets 0xFFFE and 0xFFFF are written, and the write
    // fails at 0x10000.
    EXPECT_EQ(MemoryWrite(game.Name(), line), EditEngine::kMemoryWriteFailed);
    // Only the buffer's 0x10000 bytes are read back, so its last two bytes show the EE written
    // before the failure.
    EXPECT_EQ(game.Bytes(0x10000).substr(0xFFFE * 2), "EEEE");
}

TEST(MemoryWrite, AProcessIsListedByItsProgramAndItsFirstArgument) {
    // Wine shows the program it runs only as the first argument, with a Windows path.
    test::ChildGame game("C:\\Program Files\\Game\\" + test::ChildGame::UniqueName());
    bool listed = false;
    for (const auto& entry : platform::Sys().ProcessList())
        if (entry.id == static_cast<std::uint32_t>(game.Pid())) {
            listed = true;
            // The list gives the program the child really runs first, then its first argument.
            EXPECT_EQ(entry.executables,
                      (std::vector<std::string>{KELDO_TEST_GAME_PATH, "C:\\Program Files\\Game\\" + game.Name()}));
        }
    EXPECT_TRUE(listed);
    std::string lower = game.Name();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lookup and write by the lower-cased name show that the match ignores letter case.
    EXPECT_EQ(EditEngine::ProcessIdFind(lower), static_cast<std::uint32_t>(game.Pid()));
    EXPECT_EQ(MemoryWrite(lower, game.At(4) + "-S9"), 0);
    // S9 at offset 4 sets that byte to 09, and offsets 0..3 keep 00..03.
    EXPECT_EQ(game.Bytes(5), "0001020309");
}

// The asked name must equal the file-name part of some executable in the entry, after a backslash
// or a slash, ignoring case. Any one executable in the list can match, and an empty list never
// does.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // {1, executables} builds the entry with id 1 around the case's executables.
        EXPECT_EQ(EditEngine::ProcessNameMatches({1, c.executables}, c.name), c.matches);
    }
}

// Each test gets a new FakeProcessOs, which installs itself on construction, so the engine sees
// only its made-up list and byte map.
class MemoryFaults : public ::testing::Test {
protected:
    test::FakeProcessOs os;
};

TEST_F(MemoryFaults, TheFirstProcessOfTheNameInListOrderIsOpenedWithMemoryAccess) {
    os.AddProcess(4, {"explorer.exe"});
    os.AddProcess(30, {"game.exe"});
    os.AddProcess(12, {"GAME.EXE"});
    // Ids 30 and 12 both match when case is ignored, and list order decides: 30 comes first.
    EXPECT_EQ(EditEngine::ProcessIdFind("Game.Exe"), 30u);
    EXPECT_EQ(EditEngine::ProcessIdFind("other.exe"), 0u);
    EXPECT_EQ(MemoryWrite("GAME.EXE", "1000-S1"), 0);
    EXPECT_EQ(os.opened, (std::vector<std::uint32_t>{30}));
    // The open is asked for access mask 0x38 and nothing else.
    EXPECT_EQ(os.accesses, (std::vector<std::uint32_t>{0x38}));
    // No handle is left open once MemoryWrite returns.
    EXPECT_EQ(os.liveHandles, 0);
}

TEST_F(MemoryFaults, OneLookAndOneOpenPerPassAndOneWritePerLine) {
    os.AddProcess(7, {"GAME.EXE"});
    const std::vector<std::string> lines = {"1000>100F-00", "2000-L1", "3000-$ABC", "80000000-AABBCCDD"};
    EXPECT_EQ(MemoryPassWrite("GAME.EXE", lines).result, 0);
    EXPECT_EQ(os.listCalls, 1);
    EXPECT_EQ(os.openCalls, 1);
    // The 16-byte range counts as one write call, so there are four calls for four lines.
    EXPECT_EQ(os.writeCalls, 4);
    // An address with its top bit set is written at that address.
    EXPECT_EQ(os.Bytes(0x80000000u, 4), "AABBCCDD");
    EXPECT_EQ(os.liveHandles, 0);
}

TEST_F(MemoryFaults, ARangeAcrossTheSignedBoundaryIsWrittenWhole) {
    os.AddProcess(7, {"GAME.EXE"});
    // Four bytes, 7FFFFFFE through 80000001, all written with 11.
    EXPECT_EQ(MemoryWrite("GAME.EXE", "7FFFFFFE>80000001-11"), 0);
    EXPECT_EQ(os.Bytes(0x7FFFFFFEu, 4), "11111111");
}

TEST_F(MemoryFaults, AMalformedLineThrowsBeforeAnyProcessIsLookedUp) {
    os.AddProcess(7, {"GAME.EXE"});
    struct Case {
        const char* line;
        int error;
    } cases[] = {{"1000S1", 5}, {"1000-", 5}, {"1000-$", 5}, {"XYZ-S1", 13}, {"1000-GG", 13},
                 {"1000-S", 13}, {"123456789-S1", 6}, {"1000-L99999999999", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A good line before it is not written either.
        const std::vector<std::string> lines = {"2000-S1", c.line};
        // ErrorNumberOf gives the error number of what the pass throws.
        EXPECT_EQ(test::ErrorNumberOf([&] { MemoryPassWrite("GAME.EXE", lines); }), c.error);
    }
    EXPECT_EQ(os.listCalls, 0);
    EXPECT_TRUE(os.memory.empty());
}

TEST_F(MemoryFaults, NoProcessOrARefusedOpenGivesOneAndAFailedWriteTwo) {
    EXPECT_EQ(MemoryWrite("GAME.EXE", "1000-S1"), EditEngine::kMemoryNoProcess);
    // No matching process means no open is attempted.
    EXPECT_EQ(os.openCalls, 0);

    os.AddProcess(7, {"GAME.EXE"});
    os.openError = 5;  // access denied
    const auto refused = MemoryPassWrite("GAME.EXE", {"1000-S1"});
    EXPECT_EQ(refused.result, EditEngine::kMemoryNoProcess);
    // The open's own code comes back as systemError while the result is kMemoryNoProcess.
    EXPECT_EQ(refused.systemError, 5);
    EXPECT_TRUE(os.memory.empty());

    os.openError = 0;
    os.failFrom = 0x1002;
    // With failFrom at 0x1002, the first line is written whole. The range writes 1000 and 1001 and
    // then stops, and the third line is never tried, so linesWritten counts just the first line.
    const auto failed = MemoryPassWrite("GAME.EXE", {"0F00-S1", "1000>1003-S0", "2000-S1"});
    EXPECT_EQ(failed.result, EditEngine::kMemoryWriteFailed);
    EXPECT_EQ(failed.linesWritten, 1u);
    EXPECT_EQ(os.Bytes(0x1000, 4), "0000....");  // the bytes before the failure stay
    EXPECT_EQ(os.Bytes(0x2000, 1), "..");        // no line after it is written
    EXPECT_EQ(os.liveHandles, 0);
}

TEST_F(MemoryFaults, EndBelowStartOpensTheProcessAndWritesNothing) {
    // Lookup happens before the empty range is seen, so with no process the result is still
    // kMemoryNoProcess.
    EXPECT_EQ(MemoryWrite("GAME.EXE", "1002>1000-FF"), EditEngine::kMemoryNoProcess);
    os.AddProcess(7, {"GAME.EXE"});
    EXPECT_EQ(MemoryWrite("GAME.EXE", "1002>1000-FF"), 0);
    EXPECT_EQ(os.writeCalls, 0);
    // No lines at all: nothing to look for.
    os.listCalls = 0;
    // An empty list returns 0 without listing any process.
    EXPECT_EQ(MemoryPassWrite("GONE.EXE", {}).result, 0);
    EXPECT_EQ(os.listCalls, 0);
}

}  // namespace
}  // namespace keldo
