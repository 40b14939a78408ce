// The runs themselves, without a window: what they write, which check refuses (with its error
// number and data line), and what an execution that fails part way reports.
// The windows' tests show the same refusals and outcomes as message boxes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <variant>

#include "base/KeldoError.h"
#include "runs/MemoryRun.h"
#include "runs/RegistryRun.h"
#include "runs/SaveFileRun.h"
#include "support/FakeProcesses.h"
#include "support/FaultyDisk.h"
#include "support/FakeRegistry.h"
#include "support/SaveFileRunOnce.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

struct Expected {
    runs::Check check;
    int error;
    int dataLine;
};

template <class Plan>
void ExpectRefusal(const runs::Planned<Plan>& planned, const Expected& e) {
    const auto* refusal = std::get_if<runs::Refusal>(&planned);
    ASSERT_NE(refusal, nullptr) << "planned instead of refused";
    EXPECT_EQ(refusal->check, e.check);
    EXPECT_EQ(refusal->error, e.error);
    EXPECT_EQ(refusal->dataLine, e.dataLine);
}

// The save-file run of these data lines on the file at path.
test::SaveRunResult SaveFileRunOf(const std::string& path, const std::vector<std::string>& lines) {
    return test::SaveFileRunOnce(test::RealServices().files, path, lines);
}

// Each case starts from fresh counting bytes in its own folder. S100 puts the single byte 0x64;
// M1000 puts 1000 = 0x03E8 low byte first (E8 03); $AB puts the two characters at 0x1A. 0>2 with a
// two-byte pattern writes it whole at 0 and at 2, so four bytes change. L1 at 31 writes 01 00 00
// 00, so the file grows by three. A range whose end lies before its start changes nothing, yet
// still counts as Written.
TEST(Runs, ASaveFileRunPutsTheBytesOfADataLineAtTheirOffsets) {
    const struct {
        const char* line;
        std::string expected;  // the whole file afterwards
    } cases[] = {
        {"4-S100", [] { auto s = test::CountingBytes(); s[4] = 0x64; return s; }()},
        {"4-M1000", [] { auto s = test::CountingBytes(); s[4] = '\xE8'; s[5] = 0x03; return s; }()},
        {"1A-$AB", [] { auto s = test::CountingBytes(); s[0x1A] = 'A'; s[0x1B] = 'B'; return s; }()},
        {"0>2-AABB", [] { auto s = test::CountingBytes(); s.replace(0, 4, "\xAA\xBB\xAA\xBB"); return s; }()},
        {"1F-L1", [] { auto s = test::CountingBytes(); s[31] = 1; return s + test::ByteString({0, 0, 0}); }()},
        {"2>0-FF", test::CountingBytes()},
    };
    // A new TempDir per case keeps one case's writes out of the next case's file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::TempDir dir;
        const std::string path = dir.File("SAVE.DAT");
        test::WriteBytes(path, test::CountingBytes());
        const test::SaveRunResult r = SaveFileRunOf(path, {c.line});
        ASSERT_FALSE(r.refusal);
        EXPECT_EQ(r.outcome.result, runs::SaveFileResult::Written);
        EXPECT_EQ(test::ReadBytes(path), c.expected);
    }
}

// Traced: the 16-byte file gets 7 at 0x10, its end, giving 17 bytes. Then 0x14 lies three bytes
// past that end, so 17, 18 and 19 become zeros before 01 lands at 20, giving 21 bytes.
TEST(Runs, ASaveFileRunPastTheEndExtendsWithZerosButCreatesNoFile) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, test::CountingBytes(16));
    EXPECT_EQ(SaveFileRunOf(path, {"10-S7"}).outcome.result, runs::SaveFileResult::Written);
    EXPECT_EQ(test::ReadBytes(path), test::CountingBytes(16) + test::ByteString({7}));
    EXPECT_EQ(SaveFileRunOf(path, {"14-01"}).outcome.result, runs::SaveFileResult::Written);
    EXPECT_EQ(test::ReadBytes(path), test::CountingBytes(16) + test::ByteString({7, 0, 0, 0, 1}));

    // A missing save is refused at planning, so the run never creates it.
    test::TempDir other;
    const test::SaveRunResult missing = SaveFileRunOf(other.File("SAVE.DAT"), {"2-FF"});
    ASSERT_TRUE(missing.refusal);
    EXPECT_EQ(missing.refusal->check, runs::Check::SaveFileMissing);
    EXPECT_FALSE(test::Exists(other.File("SAVE.DAT")));
}

TEST(Runs, ASaveFileRunRefusesAMalformedLineAndWritesNothing) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, test::CountingBytes());
    const struct {
        const char* line;
        int error;
    } cases[] = {{"0-AAZZ", 13}, {"0", 5}, {"0-", 5}, {"0-SX", 13}, {"123456789-00", 6}, {"0-L4294967296", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const test::SaveRunResult r = SaveFileRunOf(path, {"0-01", c.line});
        ASSERT_TRUE(r.refusal);
        EXPECT_EQ(r.refusal->check, runs::Check::DataLine);
        EXPECT_EQ(r.refusal->error, c.error);
        EXPECT_EQ(r.refusal->dataLine, 2);
        EXPECT_EQ(test::ReadBytes(path), test::CountingBytes());
    }
    // A folder of the name is no save file.
    test::TempDir other;
    ::mkdir(other.File("SAVE.DAT").c_str(), 0755);
    // A folder under the save's name counts as a missing save, not as a write error.
    const test::SaveRunResult folder = SaveFileRunOf(other.File("SAVE.DAT"), {"0-00"});
    ASSERT_TRUE(folder.refusal);
    EXPECT_EQ(folder.refusal->check, runs::Check::SaveFileMissing);
}

// Each case also breaks every check that runs after the expected one, so the check reported proves
// which comes first. For example, the first case has an empty path, a time stamp, a checksum field
// and a bad line, yet only SavePathEmpty is reported.
TEST(Runs, SaveFileChecksInTheRunsOrder) {
    test::TempDir dir;
    const std::string save = dir.File("SAVE01.DAT");
    test::WriteBytes(save, std::string(8, '\0'));
    test::WriteBytes(dir.File("OTHER.DAT"), "x");
    struct Case {
        const char* name;
        std::string path, timeStamp, checksum;
        std::vector<std::string> lines;
        Expected expected;
    } cases[] = {
        {"no path before anything else", "", "99/01/01 00:00", "1-9", {"0-ZZ"}, {runs::Check::SavePathEmpty, 0, 0}},
        {"no file before the name", dir.File("NONE.SAV"), "", "", {}, {runs::Check::SaveFileMissing, 0, 0}},
        {"the name before the time stamp", dir.File("OTHER.DAT"), "99/01/01 00:00", "", {},
         {runs::Check::SaveFileName, 0, 0}},
        {"the time stamp before the checksum field", save, "99/01/01 00:00", "1-9", {"0-ZZ"},
         {runs::Check::TimeStamp, 0, 0}},
        {"the checksum field before the lines", save, "", "1-9", {"0-ZZ"}, {runs::Check::ChecksumField, 5, 0}},
        {"the first bad line", save, "", "", {"0-00", "1-", "2-ZZ"}, {runs::Check::DataLine, 5, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // CodeFileWith gives a file whose header is then overwritten per case, so only the time
        // stamp and checksum fields differ between cases.
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetFile, c.lines);
        file.CodeHeader.TimeStamp = c.timeStamp;
        file.CodeHeader.ChecksumAddress = c.checksum;
        runs::SaveFileRun run(test::RealServices().files, file, {c.path, "SAVE01.DAT", true});
        ExpectRefusal(run.Plan(), c.expected);
        // No refusal, at any of these checks, leaves a .bak beside the save.
        EXPECT_FALSE(test::Exists(save + ".bak"));
    }
}

TEST(Runs, ASaveFileWriteThatFailsNamesItsDataLine) {
    test::TempDir dir;
    const std::string save = dir.File("SAVE01.DAT");
    struct Case {
        const char* checksum;
        int failAt;
        int dataLine;  // 0: the checksum field
    } cases[] = {{"", 1, 1}, {"", 3, 3}, {"10-1", 1, 0}, {"10-1", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.checksum) + " " + std::to_string(c.failAt));
        // Each case rewrites 32 zero bytes, so a partial write from the case before has no effect.
        test::WriteBytes(save, std::string(32, '\0'));
        test::FaultyDisk disk;
        disk.failWrite = c.failAt;
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetFile, {"0-01", "1-02", "2-03"});
        file.CodeHeader.ChecksumAddress = c.checksum;
        runs::SaveFileRun run(disk, file, {save, "SAVE01.DAT", false});
        auto planned = run.Plan();
        ASSERT_TRUE(std::holds_alternative<runs::SaveFilePlan>(planned));
        const runs::SaveFileOutcome outcome = run.Execute(std::get<runs::SaveFilePlan>(planned));
        EXPECT_EQ(outcome.result, runs::SaveFileResult::WriteFailed);
        EXPECT_EQ(outcome.error, kErrDiskFull);
        EXPECT_EQ(outcome.dataLine, c.dataLine);
    }
}

// Every case below fails at planning, and the fake registry records each open and set so the test
// can tell what reached it. The first case has both a bad key and a line with no data, and the
// line is reported, so lines are checked before the key. HKCU is not among the accepted root
// names, so it is refused without an open. The emoji has no Shift-JIS form and is refused as data.
TEST(Runs, RegistryChecksEveryLineBeforeOpeningTheKey) {
    test::FakeRegistry registry;
    registry.AddKey(platform::RegistryRoot::CurrentUser, "Software\\Game");
    struct Case {
        const char* name;
        std::string key;
        std::vector<std::string> lines;
        Expected expected;
    } cases[] = {
        {"a line without data, before a bad key", "HKEY_CURRENT_USER", {"A-1", "B"}, {runs::Check::ValueKind, 0, 2}},
        {"a key without a backslash", "HKEY_CURRENT_USER", {"A-1"}, {runs::Check::RegistryKey, 5, 0}},
        {"data unfit for its kind", "HKEY_CURRENT_USER\\Software\\Game", {"A-1", "B-0xZZZZZZZZ"},
         {runs::Check::DataLine, 13, 2}},
        {"a key that cannot be opened", "HKEY_CURRENT_USER\\Software\\Other", {"A-1"},
         {runs::Check::RegistryKey, 0, 0}},
        {"a root outside the table, which never reaches the system", "HKCU\\Software\\Game", {"A-1"},
         {runs::Check::RegistryKey, 0, 0}},
        {"text with no Shift-JIS form", "HKEY_CURRENT_USER\\Software\\Game", {"A-1", "B-😀"},
         {runs::Check::DataLine, 13, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetRegistry, c.lines);
        file.CodeHeader.TargetRegistryKey = c.key;
        runs::RegistryRun run(registry, file);
        ExpectRefusal(run.Plan(), c.expected);
    }
    // Across all six refusals, not one value was set.
    EXPECT_TRUE(registry.sets.empty());
    // The only opens were of the keys that had passed every other check.
    ASSERT_EQ(registry.opens.size(), 1u);
    EXPECT_EQ(registry.opens[0].subkey, "Software\\Other");

    // A value the registry refuses stops the run at its line; those before stay.
    DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetRegistry, {"A-1", "B-2"});
    file.CodeHeader.TargetRegistryKey = "HKEY_CURRENT_USER\\Software\\Game";
    runs::RegistryRun run(registry, file);
    auto planned = run.Plan();
    ASSERT_TRUE(std::holds_alternative<runs::RegistryPlan>(planned));
    registry.setResult = 5;
    const runs::RegistryOutcome outcome = run.Execute(std::get<runs::RegistryPlan>(planned));
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.dataLine, 1);
    EXPECT_EQ(registry.sets.size(), 1u);
    EXPECT_EQ(registry.Find(platform::RegistryRoot::CurrentUser, "Software\\Game", "A"), nullptr);
}

// The kind of each value follows from its data. Plain text and kanji become text values with no
// terminating byte. Bare hex digits become binary of as many bytes. 0x-prefixed hex becomes a
// DWORD, written low byte first: 0x12C gives 2C 01 00 00.
TEST(Runs, RegistryWritesEachValueWithTheBytesOfItsKind) {
    test::FakeRegistry registry;
    registry.AddKey(platform::RegistryRoot::CurrentUser, "Software\\Game");
    registry.AddKey(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\Game\\Settings");
    {
        DclKeldo::CodeFile file =
            test::CodeFileWith(DclKeldo::kTargetRegistry, {"Text-C:\\Games", "Hero-勇者", "Flags-0A0B0C", "Volume-0x0000012C"});
        file.CodeHeader.TargetRegistryKey = "HKEY_CURRENT_USER\\Software\\Game";
        runs::RegistryRun run(registry, file);
        auto planned = run.Plan();
        ASSERT_TRUE(std::holds_alternative<runs::RegistryPlan>(planned));
        EXPECT_TRUE(run.Execute(std::get<runs::RegistryPlan>(planned)).written);
    }
    // One open, with set-value access, serves all four lines of the run.
    ASSERT_EQ(registry.opens.size(), 1u);
    EXPECT_EQ(registry.opens[0].root, platform::RegistryRoot::CurrentUser);
    EXPECT_EQ(registry.opens[0].subkey, "Software\\Game");
    EXPECT_EQ(registry.opens[0].access, platform::RegistryAccess::SetValue);
    using Bytes = std::vector<std::uint8_t>;
    const struct {
        const char* name;
        std::uint32_t type;
        Bytes bytes;
    } expected[] = {
        {"Text", platform::kRegSz, {'C', ':', '\\', 'G', 'a', 'm', 'e', 's'}},
        {"Hero", platform::kRegSz, {0xE5, 0x8B, 0x87, 0xE8, 0x80, 0x85}},
        {"Flags", platform::kRegBinary, {0x0A, 0x0B, 0x0C}},
        {"Volume", platform::kRegDword, {0x2C, 0x01, 0x00, 0x00}},
    };
    // Sets arrive in the order of the data lines, which lets them be matched by index.
    ASSERT_EQ(registry.sets.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(registry.sets[i].name, expected[i].name);
        EXPECT_EQ(registry.sets[i].type, expected[i].type);
        EXPECT_EQ(registry.sets[i].bytes, expected[i].bytes);
    }

    // A root in any letter case, a key of several levels.
    {
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetRegistry, {"Name-Player One"});
        // The root is matched in lowercase too. The subkey is passed on as written, with its four
        // levels.
        file.CodeHeader.TargetRegistryKey = "hkey_local_machine\\SOFTWARE\\Vendor\\Game\\Settings";
        runs::RegistryRun run(registry, file);
        auto planned = run.Plan();
        ASSERT_TRUE(std::holds_alternative<runs::RegistryPlan>(planned));
        EXPECT_TRUE(run.Execute(std::get<runs::RegistryPlan>(planned)).written);
    }
    const auto* v = registry.Find(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\Game\\Settings", "Name");
    ASSERT_NE(v, nullptr);
    // The space inside the text is kept as part of the value.
    EXPECT_EQ(std::string(v->bytes.begin(), v->bytes.end()), "Player One");
    // Every key that either run opened was closed again by the end of its Execute.
    EXPECT_EQ(registry.liveKeys, 0) << "a key was left open";
}

TEST(Runs, RegistryOnASystemWithoutOneIsRefusedAtTheKey) {
    // The build's own services on Linux, with no Wine prefix: no registry at all.
    test::TempDir dir;
    // The services are built on a prefix folder that does not exist, so opening any key fails. The
    // run is refused at the key check while planning, with error 0 and no data line.
    const platform::SystemServices none(dir.File("no-prefix"));
    DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetRegistry, {"Path-1"});
    file.CodeHeader.TargetRegistryKey = "HKEY_CURRENT_USER\\Software\\Game";
    runs::RegistryRun run(none.Get().registry, file);
    ExpectRefusal(run.Plan(), {runs::Check::RegistryKey, 0, 0});
}

}  // namespace
}  // namespace keldo
