// Opening a code file from the main window: the dialog, the remembered folder,
// reading the significant lines, recognising the format, and bad files.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "codefile/DclKeldo.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "rewrite/frmRegEdit.h"
#include "support/FakeRegistry.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

using namespace DclKeldo;
using test::WriteBytes;

// Fixture for the loader tests. Each test gets a fresh temporary folder, which serves as the
// program folder, and a headless app started over it. Dialogs the app would show are recorded
// instead of shown, so tests read them back through Messages and OnlyMessage.
class Loader : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body runs if the app fails to start, so no test
    // body runs against a half-started app.
    void SetUp() override {
        // A Windows folder for the folder macros, whatever this machine has.
        system.platformId = -1;
        // The program folder is dir.Path(), which is why the file dialog's starting folder is
        // expected to be that path with a trailing backslash. The app keeps a pointer to system,
        // so system must outlive app.
        app = std::make_unique<test::HeadlessApp>(dir.Path(), std::string(), test::ServicesWith{.system = &system});
        ASSERT_TRUE(app->Start());
    }
    // Writing under a name already used replaces that file. The loops below depend on this when
    // they rewrite one file name per case.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    // Returns a reference so a test can clear the recorded messages between cases and see only
    // those of the next open.
    std::vector<ui::headless::RecordedMessage>& Messages() { return app->Dialogs().messages; }
    // Declared before app, so it is destroyed after app. The app holds its address through
    // ServicesWith for its whole life.
    test::TestSystem system;
    // Gives "text / title" when exactly one message was recorded. Otherwise it gives a count, for
    // example "<2 messages>" or "<0 messages>", so a failed comparison shows at once how many
    // dialogs appeared.
    std::string OnlyMessage() {
        if (Messages().size() != 1) return "<" + std::to_string(Messages().size()) + " messages>";
        return Messages()[0].text + " / " + Messages()[0].title;
    }

    // Declared before app, so the temporary folder is removed only after the app that uses it is
    // destroyed.
    test::TempDir dir;
    std::unique_ptr<test::HeadlessApp> app;
};

// The headless file dialog returns nothing here, so this checks the request the loader made and
// that a cancel neither shows a message nor records a folder.
TEST_F(Loader, DialogAsksForCodeFilesInTheProgramFolder) {
    app->Click(app->Main().cmdCodeOpen);
    ASSERT_EQ(app->Dialogs().fileDialogs.size(), 1u);
    const auto& req = app->Dialogs().fileDialogs[0].request;
    EXPECT_FALSE(app->Dialogs().fileDialogs[0].save);
    EXPECT_EQ(req.title, "コードファイルの選択");
    EXPECT_EQ(req.initialDirectory, dir.Path() + "\\");
    using Filters = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(req.filters, (Filters{{"KELDOのﾌｧｲﾙ(*.kld)", "*.kld"},
                                    {"ﾃｷｽﾄﾌｧｲﾙ(*.txt)", "*.txt"},
                                    {"すべてのﾌｧｲﾙ(*.*)", "*.*"}}));
    // The expected filter index is 2 for the three filters listed above.
    EXPECT_EQ(req.filterIndex, 2);
    EXPECT_TRUE(Messages().empty());  // cancelled: nothing shown
    // A cancelled dialog leaves the remembered path empty.
    EXPECT_EQ(app->Main().LASTPATH, "");
}

// Runs both settings on one app, first off then on. The dialog history only grows, so each pass
// reads its last two entries.
TEST_F(Loader, RemembersTheFolderOnlyWhenTheOptionWasOnAtStartUp) {
    const std::string sub = dir.Path() + "/codes";
    std::filesystem::create_directory(sub);
    WriteBytes(sub + "/a.kld", "' comments only\r\n");
    // A file holding only a comment is refused as not a code file, yet with the option on, its
    // folder is still remembered for the next dialog.
    const std::string typed = dir.Path() + "\\codes\\a.kld";  // as a Windows dialog returns it

    for (bool option : {false, true}) {
        app->Main().LASTPATH_LOAD = option;
        app->OpenCodeFile(typed);
        app->Click(app->Main().cmdCodeOpen);  // cancelled
        app->Click(app->Main().cmdCodeOpen);  // after a cancel: the program folder again
        const auto& d = app->Dialogs().fileDialogs;
        ASSERT_GE(d.size(), 3u);
        // The next-to-last dialog is the first click after the open. It starts in the file's
        // folder only when the option is on, and in the program folder otherwise.
        EXPECT_EQ(d[d.size() - 2].request.initialDirectory, option ? dir.Path() + "\\codes\\" : dir.Path() + "\\");
        // The last dialog follows a cancel, and it falls back to the program folder in both
        // passes.
        EXPECT_EQ(d.back().request.initialDirectory, dir.Path() + "\\");
    }
}

// Each case either creates or omits case.kld and expects exactly one message, owned by the main
// window. The main window must stay visible and the app must keep running.
TEST_F(Loader, MissingFileAndUnknownFormats) {
    struct Case {
        const char* name;
        std::string bytes;  // nullopt-like: empty name means "do not create"
        bool create;
        std::string message;
    } cases[] = {
        {"missing file", "", false, "ファイルが存在しません / 読み込みエラー"},
        {"empty file", "", true, "コードファイルではありません / 形式エラー"},
        {"comments and empty lines only", "'a\r\n//b\r\n@c\r\n;d\r\n*e\r\n>f\r\n\r\n", true,
         "コードファイルではありません / 形式エラー"},
        {"signature with a trailing blank", "#KELDO_FILE: \r\n#TARGET:FILE\r\n", true,
         "コードファイルではありません / 形式エラー"},
        {"target line with a comment", "#KELDO_FILE:\r\n#TARGET:FILE;x\r\n", true,
         "コードファイルではありません / 形式エラー"},
        {"a refusal of the interpreter", "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:A.SAV\r\n#CODE_START:\r\n#CODE_END:\r\n",
         true, "改造コードが設定されていません / コードファイルエラー"},
        {"binary", std::string("MZ\x90\x00\x03\x00\x00\x00\x04\x00\xff\xff\r\n\x00\x00", 16), true,
         "コードファイルではありません / 形式エラー"},
        {"129 significant lines", [] {
             // The signature plus 128 lines of "x" gives 129 significant lines, one over the 128
             // that the message allows.
             std::string s = "#KELDO_FILE:\r\n";
             for (int i = 0; i < 128; ++i) s += "x\r\n";
             return s;
         }(), true, "コードファイルの行が多すぎます。空行と注釈の行を除いて 128 行までです / コードファイルエラー"},
        {"far too large", std::string((16u << 20) + 1, 'x'), true,
         "コードファイルが大きすぎます。開けるのは 16 MB までのファイルです / コードファイルエラー"},
    };
    // The file is removed before each case, so the missing-file case cannot find bytes left by an
    // earlier case. std::filesystem::remove returns false rather than throwing when nothing is
    // there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        const std::string path = dir.File("case.kld");
        std::filesystem::remove(path);
        if (c.create) WriteBytes(path, c.bytes);
        app->OpenCodeFile(path);
        EXPECT_EQ(OnlyMessage(), c.message);
        if (!Messages().empty()) {
            EXPECT_EQ(Messages()[0].owner, &app->Main().Form()) << "owned by the main window";
        }
        // A refusal leaves the main window up and the app running, so the user can pick another
        // file.
        EXPECT_TRUE(app->Main().Form().Visible());
        EXPECT_FALSE(app->toolkit.ended);
    }
}

// The quote comment is dropped. The blanks-only line is kept as index 1, and the line starting
// with a space is kept as index 2 because its semicolon is not the first character. The signature
// and these two fill indices 0 to 2.
TEST_F(Loader, KeepsSignificantLinesInOrderWithTheEndMark) {
    // 128 significant lines fill the table exactly; blanks-only lines count.
    std::string text = "#KELDO_FILE:\r\n'c\r\n   \r\n ;not a comment\r\n";
    // Starting at 3 makes each name match its index. L3 to L127 are 125 lines, so with the first
    // three they fill indices 0 to 127 and the end mark lands at 128.
    for (int i = 3; i < 128; ++i) text += "L" + std::to_string(i) + "\r\n";
    const CodeLines lines = CodeFileRead(test::RealServices().files, Write("full.kld", text));
    EXPECT_EQ(lines[0], "#KELDO_FILE:");
    EXPECT_EQ(lines[1], "   ");
    EXPECT_EQ(lines[2], " ;not a comment");
    EXPECT_EQ(lines[127], "L127");
    EXPECT_EQ(lines[128], "EOF");
}

// Data lines of the relative-address form start with "@(" and go on past the closing parenthesis.
// The rejected examples show that a bare address, a lone "@", or an unclosed parenthesis are still
// comments.
TEST(SignificantLine, AnAtSignBeginsACommentUnlessTheLineIsARelativeAddressDataLine) {
    for (const char* line : {"@({GAME.EXE: 8B 05 ?? ?? ?? ??}+2)-L999", "@(1000)>@(1000)+3-00"})
        EXPECT_TRUE(DclKeldo::IsSignificantLine(line)) << line;
    for (const char* line : {"@c", "@(c) 2003 the author", "@(1000)", "@", "@(GAME.EXE+10-00"})
        EXPECT_FALSE(DclKeldo::IsSignificantLine(line)) << line;
}

// Each case writes e.txt anew and collects the table up to the end mark. The expected lines show
// every encoding arriving as UTF-8, empty lines dropped, and a byte that forms no character turned
// into the replacement character.
TEST_F(Loader, ReadsEveryKindOfLineEndAndEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"mixed, empty lines skipped", "a\r\n\r\nb\n\nc\r", {"a", "b", "c"}},
        {"Shift-JIS", "#\x91\xce\x8f\xdb\x83\x74\x83\x40\x83\x43\x83\x8b=SAVE.DAT", {"#対象ファイル=SAVE.DAT"}},
        {"UTF-8 with BOM", "\xEF\xBB\xBF#対象ファイル=A", {"#対象ファイル=A"}},
        {"UTF-8 without BOM", "#対象ファイル=B\r\n", {"#対象ファイル=B"}},
        {"broken Shift-JIS", "a\x81\r\nb", {"a\xEF\xBF\xBD", "b"}},
        {"UTF-8 BOM with bytes that are not UTF-8", "\xEF\xBB\xBF#FILE:\xFF;\r\n\xE3\x82", {"#FILE:\xEF\xBF\xBD;", "\xEF\xBF\xBD\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CodeLines lines = CodeFileRead(test::RealServices().files, Write("e.txt", c.bytes));
        std::vector<std::string> got;
        // The loop relies on the end mark being present; without it the index would run past the
        // filled lines.
        for (int i = 0; lines[i] != "EOF"; ++i) got.push_back(lines[i]);
        EXPECT_EQ(got, c.lines);
    }
}

// The real file services, but the file arrives in pieces cut where the test says.
class CutFiles : public platform::ForwardingFiles {
public:
    CutFiles() : ForwardingFiles(test::RealServices().files) {}
    std::vector<std::size_t> cuts;  // where the pieces end, in order
    void ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                          const std::function<bool(std::string_view)>& take) override {
        // Reads the whole file at once with the same byte limit, then hands it out as slices. The
        // pieces therefore differ from a plain read only in where they are cut.
        const std::string bytes = Inner().ReadFileBytes(path, maxBytes);
        std::size_t at = 0;
        for (const std::size_t cut : cuts) {
            // Skips cuts at or before the current position and cuts at or past the end, so no
            // empty piece is produced from them. With 5 bytes and cuts {2, 2, 7}, the pieces are
            // bytes 0 to 2 and then 2 to 5.
            if (cut <= at || cut >= bytes.size()) continue;
            // A false return from take ends the reading at once, and the remaining bytes are never
            // delivered.
            if (!take(std::string_view(bytes).substr(at, cut - at))) return;
            at = cut;
        }
        // The final piece is always offered, and it is empty only for an empty file. Its return
        // value is not needed because nothing follows.
        take(std::string_view(bytes).substr(at));
    }
};

// The lines the file's text gives when it is decoded and split whole.
std::vector<std::string> LinesOfTheWhole(const std::string& bytes) {
    std::vector<std::string> lines;
    ForEachSignificantLine(DecodeCodeFile(bytes), [&](std::string_view line) { lines.emplace_back(line); });
    lines.emplace_back(kSentinel);
    return lines;
}

// Copies the table up to and including the end mark. The i == 0 test keeps lines.back() from being
// called on the empty vector in the first round.
std::vector<std::string> LinesRead(platform::Files& files, const std::string& path) {
    const CodeLines table = CodeFileRead(files, path);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i == 0 || lines.back() != kSentinel; ++i) lines.push_back(table[i]);
    return lines;
}

// A file is read in pieces and converted as it comes: wherever the pieces are
// cut (inside a two-byte character, between CR and LF, inside a UTF-8
// sequence or the BOM, next to a byte that is no character), the lines are
// those of the whole text.
TEST_F(Loader, PiecesCutAnywhereReadAsTheWholeText) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // 表 and ソ have 0x5C ('\\') as their second byte.
        {"Shift-JIS", "#FILE:\x95\x5c\x83\x5c.SAV\r\n'\x83\x52\x83\x81\r\n\xb1\xb2 half-width\r\n\x81\x40x"},
        {"bytes that are no Shift-JIS", "\x85\x81\x40\r\n\x81\r\n\x81\n\x80\xa0\xfd\xff\x82\xa0\r\nend\x81"},
        {"a lead byte at the end", "#FILE:A\r\n\x82"},
        {"UTF-8", "#ファイル=B\r\n'コメント\r\n\xF0\x9F\x98\x80\n"},
        {"UTF-8 broken at the end", "#ファイル=B\r\n\xE3\x82"},
        {"UTF-8 with a BOM and bad bytes", "\xEF\xBB\xBF#FILE:\xFF;\r\n\xE3\x82\r\n\xE3\x82\xA2"},
        {"a BOM only", "\xEF\xBB\xBF"},
        {"comment lines and line ends", "'a\r\n//b\r\r\n/c\r\n\r\n\n\rx\r"},
    };
    // One wrapper serves all cases. Its cut list is reassigned before each reading, so no earlier
    // cut carries over.
    CutFiles files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("cut.kld", c.bytes);
        const std::vector<std::string> whole = LinesOfTheWhole(c.bytes);
        // Tries every single cut, from after the first byte to before the last. Each reading is
        // then two pieces split at that offset.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            files.cuts = {cut};
            EXPECT_EQ(LinesRead(files, path), whole) << "cut at " << cut;
        }
        files.cuts.clear();
        // With every offset listed, each piece is one byte, which cuts inside every multi-byte
        // sequence and every CR LF pair at once.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) files.cuts.push_back(cut);
        EXPECT_EQ(LinesRead(files, path), whole) << "one byte a piece";
    }
}

// The same through the real file services, where a large file comes in
// pieces of their size: every 8 KiB in the first half megabyte, a significant
// line's two-byte character (表, second byte 0x5C) is cut there, whatever
// power of two the pieces are sized in; long comment lines fill the space.
TEST_F(Loader, ALargeShiftJisFileReadsAsTheWholeText) {
    constexpr std::size_t kEvery = 8192;
    std::string bytes = "#KELDO_FILE:\r\n";
    while (bytes.size() < (512u << 10)) {
        // The next multiple of 8192 above the current size. For example, after the 14-byte
        // signature line it is 8192.
        const std::size_t next = (bytes.size() / kEvery + 1) * kEvery;
        // The comment line's length is chosen so that, after the quote, the filler, CR LF, '#' and
        // the lead byte 0x95, the size equals next exactly. The lead byte then sits just before
        // the 8 KiB boundary and its second byte just after it. The filler is never negative,
        // because the previous tag line ends at most a dozen bytes past a multiple.
        bytes += "'" + std::string(next - bytes.size() - 5, 'c') + "\r\n#\x95";
        // Completes the split character and ends the tag line with its boundary number, so each
        // line names the offset it straddles.
        bytes += "\x5c\x83\x5c=" + std::to_string(next) + "\r\n";
    }
    const std::string path = Write("large.kld", bytes);
    // Uses the real services, so pieces come in whatever size they use. Every multiple of 8192 up
    // to 512 KiB is also a multiple of every smaller power of two, so some boundary is cut
    // whatever that size is.
    const std::vector<std::string> lines = LinesRead(test::RealServices().files, path);
    EXPECT_EQ(lines, LinesOfTheWhole(bytes));
    // The loop runs for boundaries 8192 × 1 through 8192 × 64 and then stops past 524288. That
    // gives the signature, 64 tag lines (the comments are dropped) and the end mark: 66 in all.
    ASSERT_EQ(lines.size(), 66u);
    // Index 64 is the 64th tag line, the one for 64 × 8192 = 524288.
    EXPECT_EQ(lines[64], "#表ソ=524288");
}

TEST_F(Loader, RecognisesTheFormatFromTheFirstLines) {
    struct Case {
        std::string first, second;
        Format format;
        int kind;
    } cases[] = {
        {"#KELDO_FILE:", "#TARGET:FILE", Format::Tagged, kTargetFile},
        {"#keldo_file:", "#Target:Process", Format::Tagged, kTargetProcess},
        {"#KELDO_FILE:", "#target:registry", Format::Tagged, kTargetRegistry},
        {"#KELDO_FILE:", "#TARGET:FILE ", Format::None, 0},
        {"#sfx_code_text", "", Format::CodeText, kTargetFile},
        {"#EXSTAND_CODE_TEXT", "", Format::CodeText, kTargetProcess},
        {"#EXSTAND_CODE_TEXT VERSION", "", Format::None, 0},
        {"#file:SAVE.DAT;", "", Format::DataTag, kTargetFile},
        {"Title:anything", "", Format::Title, kTargetFile},
        {" TITLE:x", "", Format::None, 0},
        {"EOF", "", Format::None, 0},
    };
    for (const auto& c : cases) {
        CodeLines lines;
        // Only the first two table entries are set. An empty second line is stored as the end
        // mark, so the file appears to end after one line.
        lines[0] = c.first;
        lines[1] = c.second.empty() ? "EOF" : c.second;
        // The cases show that the signatures match in any letter case, while a trailing blank, a
        // leading blank or extra words make the file unrecognised.
        const Recognition r = Recognise(lines);
        EXPECT_EQ(r.format, c.format) << c.first << " / " << c.second;
        EXPECT_EQ(r.kind, c.kind) << c.first << " / " << c.second;
    }
}

}  // namespace
}  // namespace keldo

namespace keldo {
namespace {

// The first file fails only after setting a save path through a folder macro. The second file must
// open with an empty path field, not one inherited from the refused file.
TEST_F(Loader, ARefusedFileLeavesNothingForTheNextOne) {
    // Refused for want of data lines, after it fixed the save file's path.
    app->OpenCodeFile(Write("a.txt", "TITLE:A\r\nFILENAME:<ProgDir>Game\\A.SAV\r\n"));
    ASSERT_EQ(OnlyMessage(), "改造コードが設定されていません / コードファイルエラー");
    Messages().clear();

    app->OpenCodeFile(Write("b.txt", "TITLE:B\r\nFILENAME:B.SAV\r\nCODE:0100-FF\r\n"));
    EXPECT_TRUE(Messages().empty());
    // Opening the second file brings up the file editor. Its fields show what the loader handed
    // over.
    auto& fe = app->program->Window<frmFileEdit>();
    EXPECT_TRUE(fe.Form().Visible());
    EXPECT_EQ(fe.lblSavFileName->Caption(), "B.SAV");
    // An empty path means nothing from the refused file carried into this editor.
    EXPECT_EQ(fe.txtSavFilePath->Text(), "");
    EXPECT_TRUE(fe.txtSavFilePath->Enabled());
    EXPECT_TRUE(fe.cmdCodeSearch->Enabled());
}

}  // namespace
}  // namespace keldo

namespace keldo {
namespace {

// Each case has a character with no Shift-JIS form and expects the message to quote it after a
// line break. After a UTF-8 BOM, the byte 0xFF becomes the replacement character, and that is what
// gets quoted.
TEST_F(Loader, TextWithoutAShiftJisFormIsRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string offending;
    } cases[] = {
        {"emoji in a text value of a UTF-8 file",
         "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:セーブ.SAV\r\n#CODE_START:\r\n0100-$😀\r\n#CODE_END:\r\n", "0100-$😀"},
        {"a byte that is not UTF-8 after a UTF-8 BOM", "\xEF\xBB\xBF#FILE:\xFF;\r\n#DATA:0010=00;\r\n", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        app->OpenCodeFile(Write("u.kld", c.bytes));
        EXPECT_EQ(OnlyMessage(), "Shift-JIS で表せない文字が含まれています\r\n" + c.offending + " / コードファイルエラー");
        EXPECT_TRUE(app->Main().Form().Visible());
    }
    // Japanese that has a Shift-JIS form is taken, from a UTF-8 file too.
    Messages().clear();
    app->OpenCodeFile(
        Write("ok.kld", "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:セーブ.SAV\r\n#CODE_START:\r\n0100-$表示\r\n#CODE_END:\r\n"));
    EXPECT_TRUE(Messages().empty());
    // An accepted file opens an editor and hides the main window, unlike every refusal above.
    EXPECT_FALSE(app->Main().Form().Visible());
}

}  // namespace
}  // namespace keldo

namespace keldo {
namespace {

TEST_F(Loader, BytesThatAreNotShiftJisAreNamedWithTheirLine) {
    struct Case {
        const char* name;
        std::string bytes;
        // A 0xFF byte in the comment line raises no error. Only the data line's stray byte is
        // named.
        std::string line;  // "N 行目: text"
    } cases[] = {
        {"in the file name, CR LF line ends",
         "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:A\x81.SAV\r\n#CODE_START:\r\n0100-FF\r\n#CODE_END:\r\n",
         "3 行目: #FILE:A\xEF\xBF\xBD.SAV"},
        {"in a data line after comments and blank lines, lone CR and LF line ends",
         "#KELDO_FILE:\n#TARGET:FILE\r\r\n'\xFF comment\n#FILE:A.SAV\r#CODE_START:\r\n\r\n0100-$\x82\xA0\x81!\n#CODE_END:\n",
         "8 行目: 0100-$\xE3\x81\x82\xEF\xBF\xBD!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        app->OpenCodeFile(Write("b.kld", c.bytes));
        EXPECT_EQ(OnlyMessage(), "Shift-JIS ではないバイトを含む行があります\r\n" + c.line + " / コードファイルエラー");
        EXPECT_TRUE(app->Main().Form().Visible());
    }
}

// Each case puts a NUL byte inside a name or value. The message shows it as "[NUL]", with the text
// around it decoded, so the Shift-JIS process name appears in UTF-8.
TEST_F(Loader, ANulInANameOrDataRefusesTheFile) {
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"save file name", "#FILE:A" + nul + "B.SAV;\r\n#DATA:0010=00;\r\n", "A[NUL]B.SAV"},
        {"registry value name",
         "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\G\r\n#CODE_START:\r\nVol" + nul +
             "ume-L1\r\n#CODE_END:\r\n",
         "Vol[NUL]ume-L1"},
        {"process name in a Shift-JIS file",
         "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:G" + nul + "\x83\x51.EXE\r\n#CODE_START:\r\n0-0\r\n#CODE_END:\r\n",
         "G[NUL]ゲ.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Messages().clear();
        app->OpenCodeFile(Write("nul.kld", c.bytes));
        EXPECT_EQ(OnlyMessage(), "NUL 文字 (00) が含まれています\r\n" + c.shown + " / コードファイルエラー");
        EXPECT_TRUE(app->Main().Form().Visible());
    }
}

TEST_F(Loader, AFileThatCannotBeReadIsNamedInTheMessage) {
    // A FIFO would block the read until someone writes to it; if the loader
    // waits on it, a writer comes after a while so the test ends either way.
    const std::string fifo = dir.File("fifo.kld");
    // Permission 0600 lets this process both read and write the FIFO.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The writer waits up to three seconds for the loader to finish. If the loader returns first,
    // the writer leaves without touching the FIFO. Otherwise, opening it read-write without
    // blocking supplies a writer, and closing it ends any read in progress.
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(3), [&] { return done; })) return;
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    app->OpenCodeFile(fifo);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    // Joined before the checks, so the thread never outlives the mutex, condition variable and
    // flag it captures by reference.
    writer.join();
    EXPECT_EQ(OnlyMessage(), "ファイルが開けません\r\n" + fifo + " / 読み込みエラー");

    // A folder with a code-file name cannot be opened as a file either, and it gets the same
    // message naming its path.
    const std::string folder = dir.File("folder.kld");
    std::filesystem::create_directory(folder);
    Messages().clear();
    app->OpenCodeFile(folder);
    EXPECT_EQ(OnlyMessage(), "ファイルが開けません\r\n" + folder + " / 読み込みエラー");
    EXPECT_TRUE(app->Main().Form().Visible());

    // A cancelled dialog stays silent.
    Messages().clear();
    app->Click(app->Main().cmdCodeOpen);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace keldo

namespace keldo {
namespace {

// On Linux the Windows folder is the Wine prefix's: <WinDir> names a folder
// there, and without a prefix the file is refused rather than resolved
// against the current folder.
TEST(LoaderOnThisSystem, WinDirIsTheWinePrefixsWindowsFolder) {
    // Runs without the fixture, because each pass builds its own system services: one with a Wine
    // prefix and one with a folder that does not exist.
    test::TempDir dir, prefix;
    std::filesystem::create_directories(prefix.Path() + "/drive_c/windows");
    const std::string code = dir.File("t.txt");
    test::WriteBytes(code, "TITLE:x\r\nFILENAME:<WinDir>\\game.ini\r\nCODE:0-00\r\n");
    for (const bool withPrefix : {true, false}) {
        SCOPED_TRACE(withPrefix ? "a prefix" : "none");
        // The path given is the prefix. In the second pass it names a folder never created.
        const platform::SystemServices services(withPrefix ? prefix.Path() : dir.File("no-prefix"));
        test::HeadlessApp app(dir.Path(), std::string(), services.Get());
        ASSERT_TRUE(app.Start());
        app.OpenCodeFile(code);
        if (withPrefix) {
            EXPECT_TRUE(app.Dialogs().messages.empty());
            // The macro becomes the prefix's windows folder and the rest of the name is kept as
            // written, backslash included.
            EXPECT_EQ(app.program->Window<frmFileEdit>().txtSavFilePath->Text(),
                      prefix.Path() + "/drive_c/windows\\game.ini");
        } else {
            ASSERT_EQ(app.Dialogs().messages.size(), 1u);
            EXPECT_EQ(app.Dialogs().messages[0].text, "Windows のフォルダが見つかりません");
        }
    }
}

}  // namespace
}  // namespace keldo

namespace keldo {
namespace {

// A registry code file may write only where games keep their own data: a
// place Windows starts programs from says so, any other key outside
// Software\<maker> says where a code file may write; either is refused at
// load, however the key is spelled, and nothing reaches the registry. Game
// keys load and are written as before.
TEST(LoaderRegistryKeys, OnlyGamesOwnKeysAreWritten) {
    using Root = platform::RegistryRoot;
    // Keys refused with the message about places that start programs. Spelling variants in letter
    // case and doubled or trailing backslashes are included.
    const std::string refused[] = {
        R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run)",
        R"(hkey_current_user\SOFTWARE\microsoft\WINDOWS\currentversion\rUN)",
        R"(HKEY_CURRENT_USER\\Software\\\Microsoft\Windows\CurrentVersion\Run\\)",
        R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run\Below)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\RunOnce)",
        R"(HKEY_USERS\S-1-5-21-1004336348-1177238915-682003330-1000\Software\Microsoft\Windows\CurrentVersion\RunOnceEx)",
        R"(HKEY_USERS\.DEFAULT\Software\Microsoft\Windows\CurrentVersion\RunServices)",
        R"(HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\RunServicesOnce)",
        R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Policies\Explorer\Run)",
        R"(HKEY_CURRENT_USER\Software\Microsoft\Windows NT\CurrentVersion\Winlogon)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Windows)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\game.exe)",
        R"(HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Updater)",
        R"(HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Services)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\ShellExecuteHooks)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\ShellServiceObjectDelayLoad)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{1})",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Active Setup\Installed Components\{1})",
        R"(HKEY_CURRENT_USER\Software\Classes\exefile\shell\open\command)",
        R"(HKEY_CLASSES_ROOT\CLSID\{1}\InprocServer32)",
        R"(HKEY_CURRENT_USER\Software\Classes\Wow6432Node\CLSID\{1}\LocalServer32)",
        R"(HKEY_USERS\S-1-5-21-1-2-3-1000_Classes\txtfile\shell\open\command)",
        R"(HKEY_CLASSES_ROOT\*\shellex\ContextMenuHandlers\X)",
        R"(HKEY_CURRENT_USER\Environment)",
        R"(HKEY_CURRENT_USER\Software\Microsoft\Command Processor)",
    };
    // Places the system reads that start nothing by name, or do so in ways no
    // list foresees: outside the games' own keys all the same.
    const std::string outside[] = {
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\AeDebug)",
        R"(HKEY_CURRENT_USER\Control Panel\Desktop)",
        R"(HKEY_USERS\S-1-5-21-1-2-3-1000\Control Panel\Desktop)",
        R"(HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Lsa)",
        R"(HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\SecurityProviders)",
        R"(HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\X)",
        R"(HKEY_LOCAL_MACHINE\System\Setup)",
        R"(HKEY_CURRENT_USER\Software\Wine\DllOverrides)",
        R"(HKEY_CURRENT_USER\Software\Wine\AppDefaults\game.exe\DllOverrides)",
        R"(HKEY_CURRENT_USER\Software\Classes\.txt)",
        R"(HKEY_CLASSES_ROOT\.txt)",
        R"(HKEY_CLASSES_ROOT\*\ShellNew)",
        R"(HKEY_USERS\S-1-5-21-1-2-3-1000_Classes\.txt)",
        R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\.txt\UserChoice)",
        R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Policies\System)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\ShellServiceObjects\{1})",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Drivers32)",
        R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Runner)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Microsoft\Game)",
        R"(HKEY_LOCAL_MACHINE\Software\Wow6432Node\Classes)",
        R"(HKEY_CURRENT_USER\\software\\\POLICIES\X\)",
        R"(HKEY_CURRENT_USER\Software\Clients\StartMenuInternet)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Khronos\Vulkan\Drivers)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\ODBC\ODBCINST.INI\Driver)",
        R"(HKEY_CURRENT_USER\Software)",
        R"(HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node)",
        R"(HKEY_CURRENT_CONFIG\Software\Fonts)",
        R"(HKEY_PERFORMANCE_DATA\Game)",
    };
    // Each allowed key is paired with the root and subkey it should resolve to, so the fake
    // registry can be checked at exactly that place.
    struct Allowed {
        std::string key;
        Root root;
        std::string subkey;
    } allowed[] = {
        {R"(HKEY_CURRENT_USER\Software\Game)", Root::CurrentUser, R"(Software\Game)"},
        {R"(HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Game\Run)", Root::LocalMachine, R"(SOFTWARE\Vendor\Game\Run)"},
        {R"(HKEY_CURRENT_USER\Software\Game\Environment)", Root::CurrentUser, R"(Software\Game\Environment)"},
        {R"(HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Vendor\Game)", Root::LocalMachine,
         R"(SOFTWARE\Wow6432Node\Vendor\Game)"},
        {R"(HKEY_USERS\S-1-5-21-1-2-3-1000\Software\Vendor)", Root::Users, R"(S-1-5-21-1-2-3-1000\Software\Vendor)"},
        {R"(HKEY_CURRENT_USER\Software\Microsoft\Microsoft Games\Solitaire)", Root::CurrentUser,
         R"(Software\Microsoft\Microsoft Games\Solitaire)"},
        {R"(HKEY_CURRENT_USER\Software\Microsoft\WinMine)", Root::CurrentUser, R"(Software\Microsoft\WinMine)"},
    };
    // Builds a registry code file whose one data line writes the value Updater under the given
    // key.
    const auto codeFile = [](const std::string& key) {
        return "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:" + key +
               "\r\n#CODE_START:\r\nUpdater-C:\\Users\\Public\\x.exe\r\n#CODE_END:\r\n";
    };
    const std::string startsPrograms =
        "このキーは Windows がプログラムやライブラリを自動で起動する場所なので、コードファイルからは書き換えられません\r\n";
    const std::string notGameData =
        "コードファイルが書き換えられるのは、ゲームが自分のデータを置くキー（HKEY_CURRENT_USER か HKEY_LOCAL_MACHINE の "
        "Software の下にある、ゲームの会社やゲームの名前のキー）だけです。このキーは Windows や Wine "
        "が使う場所なので書き換えられません\r\n";
    // Each refused key is paired with its expected text: the reason followed by a line break and
    // the key as written in the file.
    std::vector<std::pair<std::string, std::string>> refusals;
    for (const std::string& key : refused) refusals.emplace_back(key, startsPrograms + key);
    for (const std::string& key : outside) refusals.emplace_back(key, notGameData + key);
    test::TempDir dir;
    for (const auto& [key, message] : refusals) {
        SCOPED_TRACE(key);
        // A fresh fake registry and app per key, so no open or window from one key affects the
        // next.
        test::FakeRegistry reg;
        test::HeadlessApp app(dir.Path(), std::string(), test::ServicesWith{.registry = &reg});
        ASSERT_TRUE(app.Start());
        const std::string path = dir.File("run.kld");
        test::WriteBytes(path, codeFile(key));
        app.OpenCodeFile(path);
        ASSERT_EQ(app.Dialogs().messages.size(), 1u);
        EXPECT_EQ(app.Dialogs().messages[0].text, message);
        EXPECT_EQ(app.Dialogs().messages[0].title, "コードファイルエラー");
        EXPECT_TRUE(app.Main().Form().Visible());
        EXPECT_EQ(app.program->IfLoaded<frmRegEdit>(), nullptr);
        // No registry open was attempted and no registry editor was created, so the refusal
        // happened during loading.
        EXPECT_TRUE(reg.opens.empty());
    }
    for (const Allowed& a : allowed) {
        SCOPED_TRACE(a.key);
        test::FakeRegistry reg;
        // The key is made to exist in the fake registry before the file is loaded.
        reg.AddKey(a.root, a.subkey);
        test::HeadlessApp app(dir.Path(), std::string(), test::ServicesWith{.registry = &reg});
        ASSERT_TRUE(app.Start());
        const std::string path = dir.File("game.kld");
        test::WriteBytes(path, codeFile(a.key));
        app.OpenCodeFile(path);
        EXPECT_TRUE(app.Dialogs().messages.empty());
        auto* w = app.program->IfLoaded<frmRegEdit>();
        ASSERT_NE(w, nullptr);
        // The write happens only when the editor's button is clicked, and it stores the data
        // line's text as the value's bytes.
        app.Click(w->cmdRegistryEdit);
        const auto* v = reg.Find(a.root, a.subkey, "Updater");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(v->bytes.begin(), v->bytes.end()), "C:\\Users\\Public\\x.exe");
    }
}

}  // namespace
}  // namespace keldo
