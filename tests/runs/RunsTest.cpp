// The runs themselves, without a window: which check refuses (with its error
// number and data line), and what an execution that fails part way reports.
// The windows' tests show the same refusals and outcomes as message boxes.
#include <gtest/gtest.h>

#include <variant>

#include "base/KeldoError.h"
#include "runs/MemoryRun.h"
#include "runs/RegistryRun.h"
#include "runs/SaveFileRun.h"
#include "support/FakeProcesses.h"
#include "support/FaultyDisk.h"
#include "support/FakeRegistry.h"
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
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetFile, c.lines);
        file.CodeHeader.TimeStamp = c.timeStamp;
        file.CodeHeader.ChecksumAddress = c.checksum;
        runs::SaveFileRun run(test::RealServices().files, file, {c.path, "SAVE01.DAT", true});
        ExpectRefusal(run.Plan(), c.expected);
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetRegistry, c.lines);
        file.CodeHeader.TargetRegistryKey = c.key;
        runs::RegistryRun run(registry, file);
        ExpectRefusal(run.Plan(), c.expected);
    }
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
}

}  // namespace
}  // namespace keldo
