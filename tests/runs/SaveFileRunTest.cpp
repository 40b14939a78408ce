// The save-file window's run, driven through the in-memory forms on real files,
// with the faults of a real disk injected by a stand-in for the file services.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "support/FaultyDisk.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

struct Box {
    std::string text, title;
    ui::Icon icon;
    bool operator==(const Box&) const = default;
};
void PrintTo(const Box& m, std::ostream* os) { *os << m.title << ": " << m.text; }

const Box kDone{"ファイルを書き換えました", "書き換え完了", ui::Icon::Information};
// The box of a failed write; dataLine, when given, is the line naming the data line.
Box WriteError(int n, const std::string& dataLine = {}) {
    return {"ファイルを書き換えられませんでした\r\nエラー番号 " + std::to_string(n) +
                (n == kErrDiskFull ? "\r\nディスクの空き容量が足りません" : "") + (dataLine.empty() ? "" : "\r\n" + dataLine),
            "書き込みエラー", ui::Icon::Exclamation};
}
const Box kIncomplete{"ファイルを不完全に書き換えた可能性があります\r\nバックアップしていたファイルを書き戻して下さい",
                          "書き込みエラー", ui::Icon::Exclamation};

constexpr std::uint32_t kReadOnlyHiddenArchive = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrArchive;

class SaveFileRun : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<test::HeadlessApp>(dir.Path(), std::string(), test::ServicesWith{.files = &disk});
        ASSERT_TRUE(app->Start());
        test::WriteBytes(save, Original());
    }
    void TearDown() override {
        // Leave the folder removable whatever the test did to the file.
        ::chmod(save.c_str(), 0644);
    }
    static std::string Original() {
        std::string s(17, '\0');
        for (int k = 0; k < 16; ++k) s[k] = static_cast<char>(k);
        s[16] = 0x40;  // the checksum field of the tests that use one
        return s;
    }
    // The file once the usual lines and a checksum field at 10 (width 1) are written.
    static std::string PatchedWithChecksum() {
        std::string expected = Original();
        expected[1] = 3;
        expected.replace(4, 2, "\xAA\xBB");
        // 40 + (3 - 1) + (AA - 4) + (BB - 5)
        expected[16] = static_cast<char>((0x40 + 2 + 0xA6 + 0xB6) & 0xFF);
        return expected;
    }
    // The window as the code file of name, header and lines leaves it.
    void Prepare() {
        DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetFile, lines);
        file.CodeHeader = header;
        file.windows.File().savFileName = name;
        P().ShowRewriteWindow(file);
    }
    Program& P() { return *app->program; }
    frmFileEdit& W() { return P().Window<frmFileEdit>(); }
    ui::headless::HTextBox& PathBox() { return dynamic_cast<ui::headless::HTextBox&>(*W().txtSavFilePath); }
    void Backup(bool on) { P().Keldo().mnuFileBackup->SetChecked(on); }
    // The run on that path, of the code file Prepare makes or (asLoaded) of the one the loader accepted.
    std::vector<Box> Run(const std::string& path, bool asLoaded = false) {
        if (!asLoaded) Prepare();
        W().txtSavFilePath->SetText(path);
        app->Dialogs().messages.clear();
        app->Click(W().cmdFileEdit);
        std::vector<Box> seen;
        for (const auto& m : app->Dialogs().messages) seen.push_back({m.text, m.title, m.icon});
        return seen;
    }
    std::uint32_t Attributes() { return test::RealServices().files.FileAttributesGet(save); }
    void SetAttributes(std::uint32_t a) { test::RealServices().files.FileAttributesSet(save, a); }
    bool WindowOpen() { return P().IfLoaded<frmFileEdit>() != nullptr; }
    // Files of the run's own left in the folder (temporary files, journals).
    int TemporaryFiles() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            n += e.path().filename().string().find(".keldo-") != std::string::npos;
        return n;
    }

    test::TempDir dir;
    test::FaultyDisk disk;
    std::unique_ptr<test::HeadlessApp> app;
    std::string name = "SAVE01.DAT";
    std::vector<std::string> lines = {"1-S3", "4>5-AABB"};
    DclKeldo::CodeHeaderValues header;
    const std::string save = dir.File("SAVE01.DAT");
    const std::string bak = save + ".bak";
};

TEST_F(SaveFileRun, PatchesTheFileKeepsItsAttributesAndGoesBack) {
    header.ChecksumAddress = "10-1";
    SetAttributes(kReadOnlyHiddenArchive);
    test::WriteBytes(bak, "left by an earlier run");
    Backup(true);
    EXPECT_EQ(Run(save), std::vector<Box>{kDone});
    EXPECT_EQ(test::ReadBytes(save), PatchedWithChecksum());
    EXPECT_EQ(Attributes(), kReadOnlyHiddenArchive);
    EXPECT_FALSE(test::Exists(bak));
    EXPECT_EQ(disk.replaces, 1) << "replaced whole";
    EXPECT_EQ(disk.writeOpens, 0) << "never written where it lies";
    EXPECT_EQ(disk.open, 0);
    EXPECT_EQ(TemporaryFiles(), 0);
    EXPECT_FALSE(WindowOpen());
    EXPECT_TRUE(P().Keldo().Form().Visible());
}

TEST_F(SaveFileRun, ChecksRefuseBeforeTouchingAnything) {
    ::mkdir(dir.File("FOLDER.DAT").c_str(), 0755);
    const struct {
        const char* name;
        std::string path;
        Box message;
        bool selected;
    } cases[] = {
        {"empty path", "", {"書き換えたいファイルのフルパス名\r\nを入力してください", "入力エラー", ui::Icon::Exclamation}, false},
        {"no such file", dir.File("NONE.DAT"),
         {dir.File("NONE.DAT") + "\r\nファイルが存在しません\r\n\r\nパスとファイル名を確認して下さい", "読み込みエラー",
          ui::Icon::Exclamation},
         true},
        {"a folder", dir.File("FOLDER.DAT"),
         {dir.File("FOLDER.DAT") + "\r\nファイルが存在しません\r\n\r\nパスとファイル名を確認して下さい", "読み込みエラー",
          ui::Icon::Exclamation},
         true},
        {"another name", dir.File("FOLDER.DAT/../SAVE01.DAT.bak"),
         {"書き換えたいファイルの名前が\r\n書き換えたいファイルのフルパス名と異なっています", "入力エラー",
          ui::Icon::Exclamation},
         true},
    };
    test::WriteBytes(bak, "old");
    Backup(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathBox().form->FocusOn(nullptr);
        EXPECT_EQ(Run(c.path), std::vector<Box>{c.message});
        EXPECT_TRUE(PathBox().HasFocus());
        EXPECT_EQ(PathBox().SelLength(), c.selected ? static_cast<int>(c.path.size()) : 0);
        EXPECT_TRUE(WindowOpen());
    }
    EXPECT_EQ(test::ReadBytes(bak), "old");
    EXPECT_EQ(disk.temporaries + disk.writeOpens, 0);
}

TEST_F(SaveFileRun, NameCheckIgnoresCaseAndTakesEitherSeparator) {
    ::mkdir(dir.File("Save").c_str(), 0755);
    const std::string nested = dir.File("Save/data01.sav");
    test::WriteBytes(nested, Original());
    name = "Save\\DATA01.SAV";
    EXPECT_EQ(Run(nested), std::vector<Box>{kDone});
    EXPECT_EQ(test::ReadBytes(nested)[1], 3);
}

TEST_F(SaveFileRun, TimeStampMustMatchToTheMinute) {
    std::tm t{};
    t.tm_year = 2003 - 1900, t.tm_mon = 4, t.tm_mday = 6, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 59;
    t.tm_isdst = -1;
    const utimbuf times{std::mktime(&t), std::mktime(&t)};
    ASSERT_EQ(::utime(save.c_str(), &times), 0);
    header.TimeStamp = "03/05/06 07:09";
    EXPECT_EQ(Run(save), (std::vector<Box>{{"ファイルの更新日付・時間が異なっています", "比較エラー", ui::Icon::Exclamation}}));
    EXPECT_EQ(test::ReadBytes(save), Original());
    header.TimeStamp = "03/05/06 07:08";
    EXPECT_EQ(Run(save), std::vector<Box>{kDone});
}

// A malformed line anywhere in the table stops the run before the file, its
// attributes or an old backup are touched, with that line's error.
TEST_F(SaveFileRun, MalformedInputLeavesEverythingAsItWas) {
    const struct {
        const char* name;
        const char* checksum;
        std::vector<std::string> lines;
        int error;
        const char* dataLine = "";  // the box names the line
    } cases[] = {
        {"bad pair in the second of three", "", {"1-S3", "2-AAZZ", "3-00"}, 13, "データ行 2: 2-AAZZ"},
        {"number past 32 bits in the last", "", {"1-S3", "2-00", "3-L99999999999"}, 6, "データ行 3: 3-L99999999999"},
        {"empty value", "", {"1-S3", "2-"}, 5, "データ行 2: 2-"},
        {"checksum width 0", "10-0", {"1-S3"}, 5},
        {"checksum width 9", "10-9", {"1-S3"}, 5},
        {"checksum address not hexadecimal", "1G-1", {"1-S3"}, 13},
        {"bad line with a checksum", "10-1", {"1-S3", "9>8"}, 5, "データ行 2: 9>8"},
    };
    SetAttributes(kReadOnlyHiddenArchive);
    test::WriteBytes(bak, "old");
    Backup(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        header.ChecksumAddress = c.checksum;
        lines = c.lines;
        EXPECT_EQ(Run(save), std::vector<Box>{WriteError(c.error, c.dataLine)});
        EXPECT_EQ(test::ReadBytes(save), Original());
        EXPECT_EQ(Attributes(), kReadOnlyHiddenArchive);
        EXPECT_EQ(test::ReadBytes(bak), "old");
        EXPECT_TRUE(WindowOpen());
    }
    EXPECT_EQ(disk.temporaries + disk.writeOpens, 0);
}

// A write that fails leaves the save file exactly as it was, whichever write
// it is: the patch is made on a copy, which then goes.
TEST_F(SaveFileRun, AWriteThatFailsLeavesTheFileAsItWas) {
    const struct {
        const char* name;
        bool backup;
        const char* checksum;
        int failWrite;
        const char* dataLine;
    } cases[] = {
        {"second data line, backup", true, "", 2, "データ行 2: 4>5-AABB"},
        {"second data line, no backup", false, "", 2, "データ行 2: 4>5-AABB"},
        {"the checksum, backup", true, "10-1", 1, ""},
        {"first data line after the checksum, no backup", false, "10-1", 2, "データ行 1: 1-S3"},
        {"the very first write", false, "", 1, "データ行 1: 1-S3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(save, Original());
        ::unlink(bak.c_str());
        SetAttributes(kReadOnlyHiddenArchive);
        header.ChecksumAddress = c.checksum;
        Backup(c.backup);
        disk.writes = 0;
        disk.failWrite = c.failWrite;
        EXPECT_EQ(Run(save), std::vector<Box>{WriteError(61, c.dataLine)});
        EXPECT_EQ(test::ReadBytes(save), Original());
        EXPECT_EQ(Attributes(), kReadOnlyHiddenArchive);
        // Nothing of the save file was written: a backup made stays.
        EXPECT_EQ(test::Exists(bak), c.backup);
        EXPECT_EQ(disk.open, 0) << "closed on the failing path too";
        EXPECT_EQ(TemporaryFiles(), 0);
        EXPECT_TRUE(WindowOpen());
    }
}

// A real refusal: the second line writes past this process's file-size limit.
TEST_F(SaveFileRun, ALinePastTheFileSizeLimitLeavesTheFileAsItWas) {
    lines = {"1-S3", "10000-AABB"};
    Backup(true);
    // As keldo's entry point does: the write fails instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 0x10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto messages = Run(save);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(messages, std::vector<Box>{WriteError(61, "データ行 2: 10000-AABB")});
    EXPECT_EQ(test::ReadBytes(save), Original());
    EXPECT_EQ(test::ReadBytes(bak), Original());
    EXPECT_EQ(TemporaryFiles(), 0);
}

// A file that cannot be replaced is written where it lies, under a journal:
// a failure there puts the old bytes back from it.
TEST_F(SaveFileRun, AFileThatCannotBeReplacedIsWrittenWhereItLiesAndPutBackOnFailure) {
    disk.replaceResult = platform::ReplaceResult::NotReplaced;  // another program holds it
    SetAttributes(kReadOnlyHiddenArchive);
    header.ChecksumAddress = "10-1";
    EXPECT_EQ(Run(save), std::vector<Box>{kDone});
    EXPECT_EQ(test::ReadBytes(save), PatchedWithChecksum());
    EXPECT_EQ(Attributes(), kReadOnlyHiddenArchive);
    EXPECT_EQ(disk.writeOpens, 1) << "the file itself, where it lies";
    EXPECT_FALSE(test::Exists(save + ".keldo-journal")) << "the journal goes once the file is whole";

    const struct {
        const char* name;
        int failWrite;
        bool backup;
        const char* dataLine;
    } cases[] = {{"the checksum", 1, false, ""}, {"the second data line", 3, true, "データ行 2: 4>5-AABB"}};
    disk.failTemporaries = false;  // the writes where the file lies fail
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(save, Original());
        SetAttributes(kReadOnlyHiddenArchive);
        Backup(c.backup);
        disk.writes = 0;
        disk.failWrite = c.failWrite;
        EXPECT_EQ(Run(save), std::vector<Box>{WriteError(61, c.dataLine)});
        EXPECT_EQ(test::ReadBytes(save), Original()) << "put back from the journal";
        EXPECT_EQ(Attributes(), kReadOnlyHiddenArchive);
        EXPECT_FALSE(test::Exists(bak));
        EXPECT_FALSE(test::Exists(save + ".keldo-journal"));
        EXPECT_EQ(disk.open, 0);
    }
}

// However the replace fails, a good copy stays: the save as it was, the save
// written where it lies, or (the system took the save away) the new bytes
// under the name the message gives, with the backup beside them.
TEST_F(SaveFileRun, AReplaceThatFailsKeepsAGoodCopy) {
    header.ChecksumAddress = "10-1";
    Backup(true);
    const struct {
        const char* name;
        platform::ReplaceResult result;
        int error;
    } cases[] = {
        {"cannot be replaced", platform::ReplaceResult::NotReplaced, 0},
        {"a full disk", platform::ReplaceResult::Replaced, kErrDiskFull},
        {"the save taken away", platform::ReplaceResult::TargetGone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(save, Original());
        ::unlink(bak.c_str());
        disk.replaceResult = c.result;
        disk.replaceError = c.error;
        const auto messages = Run(save);
        if (c.result == platform::ReplaceResult::NotReplaced) {
            EXPECT_EQ(messages, std::vector<Box>{kDone});
            EXPECT_EQ(test::ReadBytes(save), PatchedWithChecksum());
            EXPECT_FALSE(test::Exists(bak));
        } else if (c.error) {
            EXPECT_EQ(messages, std::vector<Box>{WriteError(c.error)});
            EXPECT_EQ(test::ReadBytes(save), Original());
            EXPECT_EQ(TemporaryFiles(), 0);
        } else {
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages[0], WriteError(75));
            const std::string kept = "書き換えたファイルは次の場所に残っています\r\n";
            ASSERT_EQ(messages[1].text.substr(0, kept.size()), kept);
            EXPECT_EQ(test::ReadBytes(messages[1].text.substr(kept.size())), PatchedWithChecksum());
            // Under a lasting name: a later run's clearing of temporary files passes it by.
            EXPECT_EQ(messages[1].text.substr(kept.size()), save + ".keldo-new");
            EXPECT_EQ(test::ReadBytes(bak), Original()) << "the backup stays";
            ::unlink((save + ".keldo-new").c_str());
        }
        EXPECT_EQ(disk.open, 0);
    }
}

TEST_F(SaveFileRun, FurtherChecksumsWrittenWhereTheFileLiesArePutBackWithIt) {
    // The sum of bytes 0..F at 10: 78 now (0 + 1 + ... + F), D6 once the lines
    // are in (+ 3 - 1 + AA - 4 + BB - 5).
    header.Checksums = {"SUM8 10 0>F"};
    std::string before = Original();
    before[16] = 0x78;
    std::string after = PatchedWithChecksum();
    after[16] = static_cast<char>(0xD6);
    disk.replaceResult = platform::ReplaceResult::NotReplaced;
    disk.failTemporaries = false;
    test::WriteBytes(save, before);
    EXPECT_EQ(Run(save), std::vector<Box>{kDone});
    EXPECT_EQ(test::ReadBytes(save), after);

    // The checksum's write, the last, fails: the data lines go back too.
    test::WriteBytes(save, before);
    disk.writes = 0;
    disk.failWrite = 3;
    EXPECT_EQ(Run(save), std::vector<Box>{WriteError(61)});
    EXPECT_EQ(test::ReadBytes(save), before);
    EXPECT_FALSE(test::Exists(save + ".keldo-journal"));
}

TEST_F(SaveFileRun, AFileThatCanNeitherBeReplacedNorOpenedIsLeftAlone) {
    test::WriteBytes(bak, "old");
    SetAttributes(kReadOnlyHiddenArchive);
    Backup(true);
    disk.replaceResult = platform::ReplaceResult::NotReplaced;
    disk.openError = kErrPermissionDenied;  // held, and shared with no writer
    EXPECT_EQ(Run(save), std::vector<Box>{WriteError(70)});
    EXPECT_EQ(test::ReadBytes(save), Original());
    EXPECT_EQ(Attributes(), kReadOnlyHiddenArchive);
    EXPECT_EQ(test::ReadBytes(bak), Original()) << "the backup was made and stays";

    disk.openError = 0;
    disk.attributesSetError = kErrPathAccess;
    EXPECT_EQ(Run(save), std::vector<Box>{WriteError(75)});
    EXPECT_EQ(test::ReadBytes(save), Original());
    EXPECT_TRUE(WindowOpen());
    EXPECT_EQ(TemporaryFiles(), 0);
}

TEST_F(SaveFileRun, ReadOnlyFileIsRefusedByTheRealServices) {
    // The run clears read-only itself; a file opened behind its back is refused.
    ::chmod(save.c_str(), 0444);
    EXPECT_THROW((void)test::RealServices().files.FileOpen(save, platform::FileAccess::ReadWrite), KeldoError);
    EXPECT_EQ(Run(save), std::vector<Box>{kDone});
    EXPECT_EQ(Attributes() & platform::kAttrReadOnly, platform::kAttrReadOnly);
}

TEST_F(SaveFileRun, AnEmptyTableStillMakesAndRemovesTheBackup) {
    lines = {};
    Backup(true);
    EXPECT_EQ(Run(save), std::vector<Box>{kDone});
    EXPECT_EQ(disk.backups, 1);
    EXPECT_FALSE(test::Exists(bak));
    EXPECT_EQ(test::ReadBytes(save), Original());
}

// The code file decides the name and the checksum; the run is the same.
TEST_F(SaveFileRun, ThroughALoadedCodeFile) {
    const std::string code = dir.File("code.kld");
    test::WriteBytes(code, "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE01.DAT\r\n#CHECKSUM_ADDRESS_BYTE:10-1\r\n"
                           "#CODE_START:\r\nA:1-S3\r\n#CODE_END:\r\n");
    P().BackToMain(frmFileEdit::kFormId);
    app->OpenCodeFile(code);
    ASSERT_TRUE(WindowOpen());
    EXPECT_EQ(Run(save, true), std::vector<Box>{kDone});
    std::string expected = Original();
    expected[1] = 3;
    expected[16] = 0x42;
    EXPECT_EQ(test::ReadBytes(save), expected);
}

}  // namespace
}  // namespace keldo
