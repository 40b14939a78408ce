// Addresses of a process target's data lines: what reads and what does not
// (save files keep their errors), resolution against a made-up process (module
// bases, pointer chains, and the failures that leave a pass unwritten), the
// read-back after a pass, and which process of a name a run takes.
#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "base/KeldoError.h"
#include "engine/MemoryAddress.h"
#include "engine/MemoryWrite.h"
#include "runs/MemoryRun.h"
#include "support/ErrorNumber.h"
#include "support/FakeProcesses.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

using Failure = EditEngine::AddressFailure;

// START and END written back, "START>END" for a line with an END of its own.
std::string Addresses(const std::string& line) {
    const EditEngine::MemoryLine m = EditEngine::MemoryLineRead(line);
    std::string out = EditEngine::MemoryAddressText(m.start);
    if (m.range) out += ">" + EditEngine::MemoryAddressText(m.end);
    return out;
}

TEST(MemoryAddress, FormsOfAProcessTargetAndTheSaveFilesErrorsUnchanged) {
    const struct {
        const char* line;
        const char* addresses;  // as read for a process target; "" when it is an error
        int processError;
        int saveError;          // the save-file reading of the same line, as before
    } cases[] = {
        // Lines read today keep their meaning.
        {"1000-S1", "1000", 0, 0},
        {"0041a2c0>0041A2C3-00", "41A2C0>41A2C3", 0, 0},
        {"000000000000000001000-00", "1000", 0, 0},  // leading zeros make no address longer
        {"1000-$a-b", "1000", 0, 0},               // marks inside the value are the value's
        // Errors today that gain a meaning for a process target.
        {"123456789-S1", "123456789", 0, 6},
        {"7FF6A0001000-S9", "7FF6A0001000", 0, 6},
        {"FFFFFFFFFFFFFFFF-00", "FFFFFFFFFFFFFFFF", 0, 6},
        {"1000+10+20-00", "1030", 0, 13},
        {"GAME.EXE+1A2B3C-L999", "GAME.EXE+1A2B3C", 0, 13},
        {"game.exe+0+1a-00", "game.exe+1A", 0, 13},
        {"[[GAME.EXE+20]+8]+4-M100", "[[GAME.EXE+20]+8]+4", 0, 13},
        {"[1000]-00", "[1000]", 0, 13},
        {"[UnityPlayer.dll+1C0F8A0]+58>[UnityPlayer.dll+1C0F8A0]+5F-00",
         "[UnityPlayer.dll+1C0F8A0]+58>[UnityPlayer.dll+1C0F8A0]+5F", 0, 13},
        {"\"my-game.exe\"+10-00", "\"my-game.exe\"+10", 0, 13},
        {"[\"a>b\"+8]+4>1000-00", "[\"a>b\"+8]+4>1000", 0, 13},
        {"\"game\"-00", "\"game\"", 0, 13},
        // Code found by its bytes, and the target of a relative operand.
        {"{GAME.EXE: 48 8B 05 ?? ?? ?? ?? 48 85 C0}-S1", "{GAME.EXE: 48 8B 05 ?? ?? ?? ?? 48 85 C0}", 0, 13},
        {"@({GAME.EXE: 8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)-L999", "@({GAME.EXE: 8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)", 0, 13},
        {"{8b05????}+10-00", "{8B 05 ?? ??}+10", 0, 13},
        {"{ \"my-game.exe\" :90}-00", "{my-game.exe: 90}", 0, 13},
        {"[@({a-b.exe:8B 05}+2)+8]+4>[@({a-b.exe:8B 05}+2)+8]+7-00",
         "[@({a-b.exe: 8B 05}+2)+8]+4>[@({a-b.exe: 8B 05}+2)+8]+7", 0, 5},  // "-" and ">" inside do not split
        {"@(1000)+4-00", "@(1000)+4", 0, 13},
        {"@(GAME.EXE+10)-00", "@(GAME.EXE+10)", 0, 13},
        {"{GAME.EXE: ?? ??}-00", "", 13, 13},   // nothing to search for
        {"{GAME.EXE: 8}-00", "", 13, 13},
        {"{GAME.EXE: 8G}-00", "", 13, 13},
        {"{: 90}-00", "", 13, 13},
        {"{90-00", "", 13, 13},
        {"@(1000]-00", "", 13, 13},
        {"[1000)-00", "", 13, 13},
        // Still errors, with the numbers of today's.
        {"1000", "", 5, 5},
        {"[1000]-", "", 5, 13},
        {"1000-12>34", "", 5, 5},
        {"10000000000000000-00", "", 6, 6},
        {"FFFFFFFFFFFFFFFF+1-00", "", 6, 6},  // a fixed address past 64 bits
        {"GAME.EXE+10000000000000000-00", "", 6, 13},
        {"[1000-00", "", 13, 13},               // its only "-" is inside the bracket
        {"\"GAME.EXE-00", "", 13, 13},
        {"[1000]]-00", "", 13, 13},
        {"GAME+10-00", "", 13, 13},             // a module's name has a "." or quotes
        {"GAME.EXE+-00", "", 13, 13},
        {"GAME.EXE+1G-00", "", 13, 13},
        {"\"\"+10-00", "", 13, 13},
        {" 1000-00", "", 13, 13},
        {"[]-00", "", 13, 13},
        {"1000+[8]-00", "", 13, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const int processError = test::ErrorNumberOf([&] { (void)EditEngine::MemoryLineRead(c.line); });
        EXPECT_EQ(processError, c.processError);
        if (processError == 0) {
            EXPECT_EQ(Addresses(c.line), c.addresses);
        }
        EXPECT_EQ(test::ErrorNumberOf([&] { (void)EditEngine::DataLineRead(c.line); }), c.saveError);
    }
}

TEST(MemoryAddress, AnUnquotedModuleNameWithADashIsToldApart) {
    for (const char* line : {"moon-buggy+172D8-L5", "[moon-buggy+10]+4-S1", "cafe-game.exe+10-00", "GAME-2.EXE>1000-00"})
        EXPECT_TRUE(EditEngine::UnquotedDashModule(line)) << line;
    for (const char* line : {"10G0-00", "1000-S1", "ZZ-00", "A-B+10-00", "\"my-game.exe\"+10-00"})
        EXPECT_FALSE(EditEngine::UnquotedDashModule(line)) << line;
}

// Where fixed lines write, both readings agree, up to the top of 64 bits.
TEST(MemoryAddress, FixedLinesWriteWhereTheSaveFileReadingSays) {
    for (const char* line : {"1000-S1", "0>FFFFFFFF-AABBCC", "7FFFFFFF>80000000-S1", "1002>1000-FF"}) {
        const EditEngine::WritePlan a = EditEngine::WritePlanOf(EditEngine::MemoryLineRead(line));
        const EditEngine::WritePlan b = EditEngine::WritePlanOf(std::string_view(line));
        EXPECT_EQ(a.start, b.start) << line;
        EXPECT_EQ(a.length, b.length) << line;
    }
    // The last repetition does not wrap round to address zero.
    const EditEngine::WritePlan top = EditEngine::WritePlanOf(EditEngine::MemoryLineRead("FFFFFFFFFFFFFFFC>FFFFFFFFFFFFFFFF-AABBCC"));
    EXPECT_EQ(top.length, 3u);
}

class Resolution : public ::testing::Test {
protected:
    struct Run {
        Run(test::FakeProcesses& os, const std::vector<std::string>& lines, std::uint32_t id = 0)
            : file(test::CodeFileWith(DclKeldo::kTargetProcess, lines)), run(os, file, id) {
            file.CodeHeader.TargetProcessName = "GAME.EXE";
            planned = run.Plan();
        }
        runs::MemoryOutcome Pass() { return run.Execute(std::get<runs::MemoryPlan>(planned)); }
        DclKeldo::CodeFile file;
        runs::MemoryRun run;
        runs::Planned<runs::MemoryPlan> planned;
    };
    void SetUp() override {
        os.AddProcess(7, {"C:\\Games\\Game.exe"});
        os.modules = {{"C:\\windows\\system32\\ntdll.dll", 0x7BC00000}, {"C:\\Games\\game.EXE", 0x140000000},
                      {"/home/u/.wine/drive_c/Games/UnityPlayer.dll", 0x180000000}};
        // GAME.EXE+20 -> 5000; 5000+8 -> 6000.
        os.Put(0x140000020, 0x5000);
        os.Put(0x5008, 0x6000);
    }
    test::FakeProcesses os;
};

TEST_F(Resolution, ModuleBasesAndAChainOfTwoPointersOneListAndOneReadPerLevelAPass) {
    Run r(os, {"GAME.EXE+10-S1", "[[game.exe+20]+8]+4-M100", "[[GAME.EXE+20]+8]+10>[[GAME.EXE+20]+8]+13-AB",
               "\"UnityPlayer.dll\"+8-S2", "2000-S3"});
    ASSERT_FALSE(std::holds_alternative<runs::Refusal>(r.planned));
    const runs::MemoryOutcome outcome = r.Pass();
    EXPECT_EQ(outcome.result, EditEngine::kMemoryWritten);
    EXPECT_TRUE(outcome.mismatchedLines.empty());
    EXPECT_EQ(os.Bytes(0x140000010, 1), "01");
    EXPECT_EQ(os.Bytes(0x6004, 2), "6400");
    EXPECT_EQ(os.Bytes(0x6010, 5), "ABABABAB..");
    EXPECT_EQ(os.Bytes(0x180000008, 1), "02");
    EXPECT_EQ(os.Bytes(0x2000, 1), "03");
    EXPECT_EQ(os.modulesCalls, 1);
    EXPECT_EQ(os.readRangesCalls, 4);  // the modules' heads, two pointer levels, then the read-back
    EXPECT_EQ(os.rangesCalls, 1);

    // The game moves its object: the next pass follows it, with the module
    // list it kept (its modules still show the bytes they showed).
    os.Put(0x5008, 0x7000);
    EXPECT_EQ(r.Pass().result, EditEngine::kMemoryWritten);
    EXPECT_EQ(os.Bytes(0x7004, 2), "6400");
    EXPECT_EQ(os.modulesCalls, 1);
    EXPECT_EQ(os.readRangesCalls, 8);
}

TEST_F(Resolution, TheModuleListIsKeptWhileEachModuleShowsTheBytesItShowedAtItsBase) {
    os.Put(0x140000000, 0x00905A4D, 4);  // "MZ" at the program's base
    Run r(os, {"GAME.EXE+10-S1"});
    EXPECT_EQ(r.Pass().result, EditEngine::kMemoryWritten);
    EXPECT_EQ(r.Pass().result, EditEngine::kMemoryWritten);
    EXPECT_EQ(os.modulesCalls, 1);
    // The game loads its program again elsewhere: the old base shows other
    // bytes, the list is taken again and the line follows.
    os.Put(0x140000000, 0, 4);
    os.modules[1].base = 0x150000000;
    EXPECT_EQ(r.Pass().result, EditEngine::kMemoryWritten);
    EXPECT_EQ(os.modulesCalls, 2);
    EXPECT_EQ(os.Bytes(0x150000010, 1), "01");
    // A module the run needs that the kept list lacks is looked for anew each pass.
    Run missing(os, {"LATER.DLL+10-S1"});
    EXPECT_EQ(missing.Pass().result, EditEngine::kMemoryWriteFailed);
    EXPECT_EQ(missing.Pass().result, EditEngine::kMemoryWriteFailed);
    EXPECT_EQ(os.modulesCalls, 4);
    os.modules.push_back({"C:\\Games\\later.dll", 0x190000000});
    EXPECT_EQ(missing.Pass().result, EditEngine::kMemoryWritten);
    EXPECT_EQ(os.Bytes(0x190000010, 1), "01");
}

// The program's code at 140001000: a function reading a value through a
// RIP-relative operand (8B 05 disp32) and adding 5A5A1234, twice over (the
// second adds 5A5A1235), the value it reads at 140003000.
class Signatures : public Resolution {
protected:
    void SetUp() override {
        Resolution::SetUp();
        os.modules[1].size = 0x4000;
        const std::uint8_t code[] = {0x8B, 0x05, 0xFA, 0x1F, 0x00, 0x00, 0x05, 0x34, 0x12, 0x5A, 0x5A, 0xC3,
                                     0x8B, 0x05, 0xEE, 0x1F, 0x00, 0x00, 0x05, 0x35, 0x12, 0x5A, 0x5A, 0xC3};
        for (std::size_t i = 0; i < sizeof code; ++i) os.memory[0x140001000 + i] = code[i];
        os.Put(0x140000000, 0x00905A4D, 4);  // "MZ" at the program's base
    }
};

TEST_F(Signatures, FoundOnceAndFollowedThroughTheRelativeOperand) {
    Run r(os, {"@({GAME.EXE: 8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)-L999", "{05 35 12}+5>{05 35 12}+6-90"});
    const runs::MemoryOutcome first = r.Pass();
    ASSERT_EQ(first.result, EditEngine::kMemoryWritten);
    // 140001002 + 4 + 1FFA = 140003000
    EXPECT_EQ(os.Bytes(0x140003000, 4), "E7030000");
    EXPECT_EQ(os.Bytes(0x140001017, 2), "9090");
    EXPECT_EQ(r.run.Cache().searches, 2);
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(r.Pass().result, EditEngine::kMemoryWritten);
    EXPECT_EQ(r.run.Cache().searches, 2) << "searched once while the module stays where it is";
    EXPECT_EQ(r.run.Cache().listings, 1);
    // The module loaded again at another base (the game restarted it): searched again there.
    os.modules[1].base = 0x150000000;
    os.Put(0x140000000, 0, 4);
    os.Put(0x150000000, 0x00905A4D, 4);
    for (std::uint64_t k = 0; k < 24; ++k) os.memory[0x150001000 + k] = os.memory[0x140001000 + k];
    EXPECT_EQ(r.Pass().result, EditEngine::kMemoryWritten);
    EXPECT_EQ(os.Bytes(0x150003000, 4), "E7030000");
    EXPECT_EQ(r.run.Cache().searches, 4);
}

TEST_F(Signatures, NoMatchManyMatchesOrNoModuleFailThePassAndWriteNothing) {
    const struct {
        const char* line;
        Failure::Kind kind;
        std::uint64_t count;
    } cases[] = {
        {"{GAME.EXE: 05 34 12 5A 5B}-00", Failure::Kind::SignatureNotFound, 0},
        {"{GAME.EXE: 05 ?? 12 5A}-00", Failure::Kind::SignatureAmbiguous, 2},
        {"{OTHER.DLL: 05 34 12 5A}-00", Failure::Kind::ModuleMissing, 0},
        {"{GAME.EXE: 8B 05 ?? ?? ?? ?? 05 34}>[1000]-00", Failure::Kind::RangeApart, (16u << 20) + 1},
    };
    os.Put(0x1000, 0x140001000 + (16u << 20) + 1);  // END 16 MiB and a byte past START
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::map<std::uint64_t, std::uint8_t> before = os.memory;
        Run r(os, {"2000-S1", c.line});
        const runs::MemoryOutcome outcome = r.Pass();
        EXPECT_EQ(outcome.result, EditEngine::kMemoryWriteFailed);
        EXPECT_EQ(outcome.addressFailure.kind, c.kind);
        EXPECT_EQ(outcome.addressFailure.dataLine, 2);
        if (c.count) {
            EXPECT_EQ(outcome.addressFailure.count, c.count);
        }
        EXPECT_EQ(os.memory, before);
    }
}

TEST(PatternFind, TheFastSearchFindsEveryPlaceAndTheImageSearchEachOnceAcrossPieces) {
    std::vector<std::uint8_t> bytes(64, 0x90);
    const std::uint8_t at10[] = {0x48, 0x8B, 0x05, 1, 2, 3, 4, 0x48, 0x85, 0xC0};
    std::copy(std::begin(at10), std::end(at10), bytes.begin() + 10);
    std::copy(std::begin(at10), std::end(at10), bytes.begin() + 54);  // the very end
    const std::vector<int> pattern = {0x48, 0x8B, 0x05, -1, -1, -1, -1, 0x48, 0x85, 0xC0};
    EXPECT_EQ(EditEngine::PatternFind(pattern, bytes.data(), bytes.size(), 0x1000, 10),
              (std::vector<std::uint64_t>{0x100A, 0x1036}));
    EXPECT_EQ(EditEngine::PatternFind(pattern, bytes.data(), bytes.size(), 0, 1).size(), 1u);
    EXPECT_TRUE(EditEngine::PatternFind(pattern, bytes.data(), 9, 0, 10).empty());

    // In a made-up process: one match across the border of two 4 MiB pieces,
    // and a page that cannot be read is passed over.
    test::FakeProcesses os;
    os.AddProcess(7, {"GAME.EXE"});
    const std::uint64_t border = 0x10000000 + (4u << 20);
    for (std::size_t i = 0; i < sizeof at10; ++i) os.memory[border - 4 + i] = at10[i];
    auto process = os.ProcessOpen(7);
    EXPECT_EQ(EditEngine::ImageSearch(*process, 0x10000000, 8u << 20, pattern, 10),
              (std::vector<std::uint64_t>{border - 4}));
    os.readFailFrom = border + 0x1000;  // the second piece's pages from there on cannot be read
    EXPECT_EQ(EditEngine::ImageSearch(*process, 0x10000000, 8u << 20, pattern, 10),
              (std::vector<std::uint64_t>{border - 4}));
}

TEST_F(Resolution, A32BitProcessReadsFourBytePointers) {
    os.pointerWidth = 4;
    os.Put(0x140000020, 0xFFFFFFFF00005000);  // only the low four bytes are the pointer
    Run r(os, {"[[GAME.EXE+20]+8]+4-S9"});
    EXPECT_EQ(r.Pass().result, EditEngine::kMemoryWritten);
    EXPECT_EQ(os.Bytes(0x6004, 1), "09");
}

TEST_F(Resolution, AnAddressThatCannotBeFoundFailsThePassAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(test::FakeProcesses&)> setup;
        std::string line;
        Failure::Kind kind;
        std::size_t level;
        std::uint64_t at;
    } cases[] = {
        {"null pointer", [](test::FakeProcesses& o) { o.Put(0x5008, 0); }, "[[GAME.EXE+20]+8]+4-S1",
         Failure::Kind::PointerNull, 2, 0x5008},
        {"unmapped pointer",
         [](test::FakeProcesses& o) {
             o.Put(0x140000020, 0x4000000000);
             o.readFailFrom = 0x4000000000;
         },
         "[[GAME.EXE+20]+8]+4-S1", Failure::Kind::PointerUnreadable, 2, 0x4000000008},
        {"module not loaded", [](test::FakeProcesses&) {}, "OTHER.DLL+10-S1", Failure::Kind::ModuleMissing, 0, 0},
        {"no module list", [](test::FakeProcesses& o) { o.modulesError = 5; }, "GAME.EXE+10-S1",
         Failure::Kind::ModuleList, 0, 0},
        {"END past the top", [](test::FakeProcesses&) {}, "GAME.EXE>[GAME.EXE+20]+FFFFFFFFFFFFFFFF-S1",
         Failure::Kind::PastTop, 1, 0x140000020},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeProcesses fresh = os;
        c.setup(fresh);
        Run r(fresh, {"2000-S1", c.line, "[[GAME.EXE+20]+8]+30-S1"});
        const runs::MemoryOutcome outcome = r.Pass();
        EXPECT_EQ(outcome.result, EditEngine::kMemoryWriteFailed);
        EXPECT_EQ(outcome.dataLine, 2);
        EXPECT_EQ(outcome.addressFailure.kind, c.kind);
        EXPECT_EQ(outcome.addressFailure.level, c.level);
        EXPECT_EQ(outcome.addressFailure.at, c.at);
        EXPECT_EQ(fresh.rangesCalls, 0);  // nothing of the pass written, the good lines neither
        EXPECT_EQ(fresh.Bytes(0x2000, 1), "..");
        // The window says what it says of a failed write, and which line it was.
        EXPECT_EQ(runs::MessagesFor(outcome, r.file, false).at(0).text,
                  "メモリを書き換えられませんでした\r\nデータ行 2: " + std::string(c.line));
    }
}

TEST_F(Resolution, TheReadBackNamesTheLinesTheGameChangedAndNotTheLinesALaterOneWroteOver) {
    os.afterWrite = [](test::FakeProcesses& o) { o.memory[0x3001] = 0x99; };  // the game writes in between
    Run r(os, {"1000>100F-00", "1004-FF", "3000>3003-11", "[[GAME.EXE+20]+8]+4-S5"});
    const runs::MemoryOutcome outcome = r.Pass();
    EXPECT_EQ(outcome.result, EditEngine::kMemoryWritten);
    EXPECT_EQ(outcome.mismatchedLines, (std::vector<int>{3}));
    os.afterWrite = nullptr;
    EXPECT_TRUE(r.Pass().mismatchedLines.empty());
    // A line whose bytes cannot be read back counts as differing.
    os.readFailFrom = 0x3000;
    EXPECT_EQ(Run(os, {"1000-S1", "3000-S1"}).Pass().mismatchedLines, (std::vector<int>{2}));
    // Lines close together are read back as one; where that fails, each alone.
    EXPECT_EQ(Run(os, {"2FF0-S1", "3000-S1", "2FFF-S1"}).Pass().mismatchedLines, (std::vector<int>{2}));
}

TEST_F(Resolution, AProcessThatRefusesIsPassedOverAndAnIdChoosesOne) {
    os.AddProcess(9, {"GAME.EXE"});
    os.AddProcess(11, {"GAME.EXE"});
    os.refusing = {7};
    Run first(os, {"1000-S1"});
    ASSERT_FALSE(std::holds_alternative<runs::Refusal>(first.planned));
    EXPECT_EQ(first.run.ProcessId(), 9u);
    EXPECT_EQ(first.run.Matched(), 3u);
    Run chosen(os, {"1000-S1"}, 11);
    EXPECT_EQ(chosen.run.ProcessId(), 11u);
    EXPECT_EQ(chosen.run.Matched(), 1u);
    for (const std::uint32_t id : {7u, 4u}) {  // one that refuses; one with no such name
        Run none(os, {"1000-S1"}, id);
        const auto* refusal = std::get_if<runs::Refusal>(&none.planned);
        ASSERT_NE(refusal, nullptr) << id;
        EXPECT_EQ(refusal->check, runs::Check::Process);
        EXPECT_EQ(none.run.Matched(), id == 7u ? 1u : 0u);
    }
    os.refusing = {7, 9, 11};
    const EditEngine::OpenedProcess all = EditEngine::ProcessOpen(os, "GAME.EXE");
    EXPECT_EQ(all.memory, nullptr);
    EXPECT_EQ(all.error, 5);
    EXPECT_EQ(all.id, 7u);
}

}  // namespace
}  // namespace keldo
