// The record of a save written where it lies, and the check that the save is
// still the file the run planned on. A run is "stopped" here by a stand-in
// that throws something no run catches at a chosen step, which leaves the disk
// as a kill at that step leaves it; the next run then meets it on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <variant>

#include "base/KeldoError.h"
#include "runs/SaveFileRun.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

struct Stopped {};  // the run ends here and does nothing more

class StoppingDisk : public platform::ForwardingFiles {
public:
    StoppingDisk() : ForwardingFiles(test::RealServices().files) {}

    int stopAtWrite = 0;          // the nth write into the save where it lies
    int stopAtAttributesSet = 0;  // the nth change of its attributes
    bool stopAtRecordDelete = false;
    int recordDeleteError = 0;
    std::function<void()> afterCopy;  // a game saves once the run made its copy

    std::unique_ptr<platform::FileHandle> FileOpen(const std::string& path, platform::FileAccess access) override {
        auto file = Inner().FileOpen(path, access);
        if (access == platform::FileAccess::Read) return file;
        return std::make_unique<File>(*this, std::move(file));
    }
    void FileAttributesSet(const std::string& path, std::uint32_t attributes) override {
        if (++m_attributeSets == stopAtAttributesSet) throw Stopped{};
        Inner().FileAttributesSet(path, attributes);
    }
    void FileDelete(const std::string& path) override {
        if (path.find(".keldo-journal") != std::string::npos) {
            if (stopAtRecordDelete) throw Stopped{};
            if (recordDeleteError) throw KeldoError(recordDeleteError);
        }
        Inner().FileDelete(path);
    }
    platform::NewFile FileCopyToTemporary(const std::string& from, const std::string& nameBase) override {
        platform::NewFile made = Inner().FileCopyToTemporary(from, nameBase);
        if (afterCopy) afterCopy();
        return made;
    }

private:
    class File : public platform::FileHandle {
    public:
        File(StoppingDisk& disk, std::unique_ptr<platform::FileHandle> real) : m_disk(disk), m_real(std::move(real)) {}
        std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
            return m_real->ReadAt(offset, buffer, count);
        }
        void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
            if (++m_disk.m_writes == m_disk.stopAtWrite) throw Stopped{};
            m_real->WriteAt(offset, buffer, count);
        }
        std::uint64_t Size() override { return m_real->Size(); }
        void Truncate(std::uint64_t size) override { m_real->Truncate(size); }
        void Flush() override { m_real->Flush(); }

    private:
        StoppingDisk& m_disk;
        std::unique_ptr<platform::FileHandle> m_real;
    };
    int m_writes = 0, m_attributeSets = 0;
};

constexpr std::uint32_t kReadOnlyHidden = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrArchive;
const std::string kRolledBack = "前回途中で止まった書き換えを元に戻しました";
const std::string kFinished = "前回の書き換えは最後まで終わっていました";
const std::string kLeftAlone = "前回途中で止まった書き換えの後でファイルが変更されていたため、元に戻さずにそのままにしました";
const std::string kChangedMeanwhile = "書き換えの準備中にファイルが変更されたため、書き換えませんでした。もう一度実行して下さい";

class UndoRecord : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteBytes(save, Original());
        // The patched file, from a run nobody stops.
        ASSERT_EQ(Run(test::RealServices().files).outcome.result, runs::SaveFileResult::Written);
        patched = test::ReadBytes(save);
        ASSERT_EQ(patched.size(), 0x22u) << "the last line grows the file";
        test::WriteBytes(save, Original());
    }
    void TearDown() override { ::chmod(save.c_str(), 0644); }

    // 17 bytes, the checksum field at 10.
    static std::string Original() {
        std::string s(17, '\0');
        for (int k = 0; k < 16; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>(k);
        s[16] = 0x40;
        return s;
    }
    // A second name for the save: it can only be written where it lies.
    void Link() {
        ::unlink(dir.File("SECOND.NAME").c_str());
        ASSERT_EQ(::link(save.c_str(), dir.File("SECOND.NAME").c_str()), 0);
    }
    std::uint32_t Attributes() { return test::RealServices().files.FileAttributesGet(save); }
    void SetAttributes(std::uint32_t a) { test::RealServices().files.FileAttributesSet(save, a); }
    bool RecordLeft() { return test::Exists(save + ".keldo-journal"); }
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().filename().string().find(".keldo-") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    }

    struct Result {
        std::vector<Message> notes;
        runs::SaveFileOutcome outcome;
        bool planned = false;
    };
    // One run with its checks (execute: and its patch) through files; a stop
    // ends it where it is.
    Result Run(platform::Files& files, bool execute = true, std::function<void()> betweenPlanAndPatch = {}) {
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetFile, {"1-S3", "4>5-AABB", "20-CCDD"});
        file.CodeHeader.ChecksumAddress = "10-1";
        runs::SaveFileRun run(files, file, {save, "SAVE01.DAT", false});
        Result r;
        try {
            auto planned = run.Plan();
            r.notes = run.Notes();
            r.planned = std::holds_alternative<runs::SaveFilePlan>(planned);
            if (!execute || !r.planned) return r;
            if (betweenPlanAndPatch) betweenPlanAndPatch();
            r.outcome = run.Execute(std::get<runs::SaveFilePlan>(planned));
        } catch (const Stopped&) {
        }
        return r;
    }
    static std::vector<std::string> Texts(const std::vector<Message>& messages) {
        std::vector<std::string> texts;
        for (const Message& m : messages) texts.push_back(m.text);
        return texts;
    }

    test::TempDir dir;
    const std::string save = dir.File("SAVE01.DAT");
    std::string patched;
};

// Wherever a run in place stops, the next run finds the file as that run left
// it: one it began is put back (bytes, size, attribute word), one it finished
// is left patched with its attribute word back; then the next run's own patch.
TEST_F(UndoRecord, TheNextRunPutsBackWhatAStoppedRunBeganAndKeepsWhatItFinished) {
    Link();
    const struct {
        const char* name;
        int write, attributesSet;
        bool recordDelete;
        const std::string& note;
        bool finished;
    } cases[] = {
        {"taking the read-only bit off", 0, 1, false, kRolledBack, false},
        {"the checksum", 1, 0, false, kRolledBack, false},
        {"the second data line", 3, 0, false, kRolledBack, false},
        {"the line that grows the file", 4, 0, false, kRolledBack, false},
        {"putting the attributes back", 0, 2, false, kFinished, true},
        {"removing the record", 0, 0, true, kFinished, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(save, Original());
        SetAttributes(kReadOnlyHidden);
        StoppingDisk stopping;
        stopping.stopAtWrite = c.write;
        stopping.stopAtAttributesSet = c.attributesSet;
        stopping.stopAtRecordDelete = c.recordDelete;
        (void)Run(stopping);
        ASSERT_TRUE(RecordLeft());

        const Result next = Run(test::RealServices().files, false);
        EXPECT_EQ(Texts(next.notes), std::vector<std::string>{c.note});
        EXPECT_TRUE(test::ReadBytes(save) == (c.finished ? patched : Original()));
        EXPECT_EQ(Attributes(), kReadOnlyHidden);
        EXPECT_FALSE(RecordLeft());

        const Result after = Run(test::RealServices().files);
        EXPECT_EQ(after.outcome.result, runs::SaveFileResult::Written);
        EXPECT_TRUE(after.outcome.inPlace);
        EXPECT_TRUE(test::ReadBytes(save) == patched);
        EXPECT_EQ(Attributes(), kReadOnlyHidden);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

// The game saved after the run stopped: the record is dropped, the user is
// told, and not a byte of the game's save changes, whichever code file runs next.
TEST_F(UndoRecord, ARecordOfAFileWrittenSinceIsDroppedAndTheFileLeftAlone) {
    const std::string other = dir.File("NEW.TMP");
    const struct {
        const char* name;
        std::function<std::string(const std::string& torn)> save;
    } cases[] = {
        {"new bytes, another size, in place", [&](const std::string&) {
             const std::string bytes(300, 'g');
             test::WriteBytes(save, bytes);
             return bytes;
         }},
        {"a new file under the name", [&](const std::string&) {
             test::WriteBytes(other, Original());
             EXPECT_EQ(std::rename(other.c_str(), save.c_str()), 0);
             return Original();
         }},
        {"one byte of a range the run writes, in place", [&](const std::string& torn) {
             std::string bytes = torn;
             bytes[4] = 0x77;
             test::WriteBytes(save, bytes);
             return bytes;
         }},
        {"past the old end, in place", [&](const std::string& torn) {
             const std::string bytes = torn + "more";
             test::WriteBytes(save, bytes);
             return bytes;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(save, Original());
        Link();
        StoppingDisk stopping;
        stopping.stopAtWrite = 3;
        (void)Run(stopping);
        ASSERT_TRUE(RecordLeft());
        const std::string game = c.save(test::ReadBytes(save));

        const Result next = Run(test::RealServices().files, false);
        EXPECT_EQ(Texts(next.notes), std::vector<std::string>{kLeftAlone});
        EXPECT_EQ(next.notes.at(0).icon, MessageIcon::Exclamation);
        EXPECT_TRUE(test::ReadBytes(save) == game);
        EXPECT_FALSE(RecordLeft());
    }
}

TEST_F(UndoRecord, ARecordThatCannotBeRemovedAfterAWholePatchIsASuccessWithANote) {
    Link();
    StoppingDisk disk;
    disk.recordDeleteError = kErrPathAccess;
    const Result r = Run(disk);
    EXPECT_EQ(r.outcome.result, runs::SaveFileResult::Written);
    EXPECT_EQ(Texts(runs::MessagesFor(r.outcome, DclKeldo::CodeFile{})),
              (std::vector<std::string>{"ファイルを書き換えました",
                                        "ファイルは書き換えましたが、書き換えの記録ファイルを削除できませんでした\r\n" +
                                            save + ".keldo-journal"}));
    EXPECT_TRUE(test::ReadBytes(save) == patched);

    // The next run finds the patch whole and only removes the record.
    const Result next = Run(test::RealServices().files, false);
    EXPECT_EQ(Texts(next.notes), std::vector<std::string>{kFinished});
    EXPECT_TRUE(test::ReadBytes(save) == patched);
    EXPECT_FALSE(RecordLeft());
}

// A game that saves after the checks, before the patched file takes the save's
// place (or before the first byte is written where it lies), keeps its save.
TEST_F(UndoRecord, ASaveWrittenAfterTheChecksIsNeverOverwritten) {
    const std::string game(40, 'g');
    const struct {
        const char* name;
        bool linked, afterCopy;
    } cases[] = {
        {"replaced: the game saves while the copy is patched", false, true},
        {"replaced: the game saves before the copy", false, false},
        {"in place: the game saves before the record", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(dir.File("SECOND.NAME").c_str());
        test::WriteBytes(save, Original());
        if (c.linked) Link();
        StoppingDisk disk;
        const auto gameSaves = [&] { test::WriteBytes(save, game); };
        if (c.afterCopy) disk.afterCopy = gameSaves;
        const Result r = Run(disk, true, c.afterCopy ? std::function<void()>{} : gameSaves);
        EXPECT_EQ(r.outcome.result, runs::SaveFileResult::Changed);
        EXPECT_EQ(Texts(runs::MessagesFor(r.outcome, DclKeldo::CodeFile{})), std::vector<std::string>{kChangedMeanwhile});
        EXPECT_TRUE(test::ReadBytes(save) == game);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace keldo
