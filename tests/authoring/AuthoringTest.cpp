// The authoring window and the code file writer: the window laid out for each
// kind, the field checks in order, the exact bytes written, the round trip
// through the real loader, and the faults that must leave files alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/Utf8.h"

#include "authoring/CodeFileWriter.h"
#include "codefile/DclKeldo.h"
#include "support/TestSupport.h"
#include "ui/ControlIds.h"

namespace keldo {
namespace {

using ui::headless::HeadlessForm;
using ui::headless::HTextBox;

// Each test starts a headless program over a fresh temporary folder; the end-button test finds the
// settings file written into that folder.
class Authoring : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<test::HeadlessApp>(dir.Path());
        // ASSERT inside SetUp stops the test when the program fails to start.
        ASSERT_TRUE(app->Start());
    }
    // Chooses the edit menu's item for the kind and returns the window.
    frmCodeEdit& Open(int kind) {
        // The menu items are indexed by kind: 0 save file, 1 process memory, 2 registry, matching
        // the cases below.
        app->Click(app->Main().mnuCodeEdit[kind]);
        auto* w = app->program->IfLoaded<frmCodeEdit>();
        EXPECT_NE(w, nullptr);
        return *w;
    }
    // Saves through the dialog, answered with the path; returns the messages shown.
    std::vector<ui::headless::RecordedMessage> Save(frmCodeEdit& w, const std::string& path) {
        // Messages are cleared first, so the returned list holds only those shown by this save.
        app->Dialogs().messages.clear();
        // An empty path queues no answer, which makes the dialog count as cancelled.
        if (!path.empty()) app->Dialogs().fileAnswers.push_back(path);
        app->Click(w.cmdCodeSave);
        // Clearing the queue stops an unused answer, left when the save was refused before the
        // dialog, from answering the next save.
        app->Dialogs().fileAnswers.clear();
        return app->Dialogs().messages;
    }
    // The code file the loader accepted last.
    const DclKeldo::CodeFile& Loaded() { return app->program->LoadedCodeFile(); }
    void Fill(frmCodeEdit& w, const std::vector<std::pair<int, std::string>>& fields) {
        // `Fields(i)` uses the same index as `txtFields[i]`.
        for (const auto& [i, text] : fields) w.Fields(i).SetText(text);
    }

    test::TempDir dir;
    std::unique_ptr<test::HeadlessApp> app;
};

// Labels are compared as sorted sets, since their visible order does not matter here. Field
// indices are collected in index order.
TEST_F(Authoring, EachKindShowsOnlyItsLabelsFieldsAndFrame) {
    struct Case {
        int kind;
        const char* caption;
        const char* word;
        std::vector<std::string> labels;
        std::vector<int> fields;
        bool frame;
    };
    const Case cases[] = {
        {0, "SaveFile CodeEdit", "FILE",
         {"TARGET", "FILE", "CODE", "REGKEY_INSTALL_PATH", "REGDATA_INSTALL_PATH", "SAVE_DIR", "CHECK_SUM", "TIME_STAMP"},
         {0, 1, 2, 5, 6, 7, 8, 9}, false},
        {1, "Memory CodeEdit", "PROCESS", {"TARGET", "PROCESS", "CODE", "REFRESH_RATE", "SLEEP_TIME"}, {0, 1, 2, 3, 4}, true},
        {2, "Registry CodeEdit", "REGISTRY", {"TARGET", "KEY", "CODE"}, {0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        frmCodeEdit& w = Open(c.kind);
        EXPECT_TRUE(w.Form().Visible());
        EXPECT_FALSE(app->Main().Form().Visible());
        EXPECT_EQ(w.Form().Caption(), c.caption);
        EXPECT_EQ(w.txtFields[0]->Text(), c.word);
        // Field 0 holds the kind word and cannot be edited.
        EXPECT_FALSE(w.txtFields[0]->Enabled());
        std::vector<std::string> labels;
        for (auto* l : w.lblTagName)
            if (l->Visible()) labels.push_back(l->Caption());
        std::sort(labels.begin(), labels.end());
        std::vector<std::string> expected = c.labels;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(labels, expected);
        std::vector<int> fields;
        // The window has ten fields, indices 0 to 9.
        for (int i = 0; i < 10; ++i)
            if (w.txtFields[static_cast<std::size_t>(i)]->Visible()) fields.push_back(i);
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(w.fraOsType->Visible(), c.frame);
        EXPECT_EQ(w.optOsType[0]->Visible(), c.frame);
        // The first system option is chosen by default, even for kinds that hide the frame.
        EXPECT_TRUE(w.optOsType[0]->Value());
        EXPECT_EQ(w.cmdCodeSave->Caption(), "コードを保存");
        // The back button shows the main window again and unloads the editor, so `IfLoaded`
        // returns null.
        app->Click(w.cmdBackMain);
        EXPECT_TRUE(app->Main().Form().Visible());
        EXPECT_EQ(app->program->IfLoaded<frmCodeEdit>(), nullptr);
    }
    // `dynamic_cast` to a reference throws if the form is not the headless one.
    auto& form = dynamic_cast<HeadlessForm&>(Open(1).Form());
    EXPECT_EQ(form.ClientWidth(), 7425);
    auto* code = form.Find<HTextBox>(ids::kCode_txtFields0 + 2);
    EXPECT_TRUE(code->style.multiLine && code->style.verticalScrollBar);
    EXPECT_EQ(code->style.font.points, 11.25);
    EXPECT_EQ(form.Find<ui::headless::HLabel>(ids::kCode_lblTagName0)->font.points, 9.75);
    // A maximum length of 2 in the refresh-rate field fits the accepted range 1 to 99.
    EXPECT_EQ(form.Find<HTextBox>(ids::kCode_txtFields0 + 3)->style.maxLength, 2);
}

TEST_F(Authoring, EnterMovesOnExceptInTheCodeField) {
    frmCodeEdit& w = Open(1);
    auto& name = dynamic_cast<HTextBox&>(*w.txtFields[1]);
    auto& code = dynamic_cast<HTextBox&>(*w.txtFields[2]);
    auto& rate = dynamic_cast<HTextBox&>(*w.txtFields[3]);
    name.SetFocus();
    // A carriage return in a one-line field moves focus to the next shown field.
    name.Type("GAME.EXE\r");
    EXPECT_TRUE(code.HasFocus());
    // In the multi-line code field the same key adds a line break, which is stored as CR LF.
    code.Type("0100-FF\r0200-01");
    EXPECT_TRUE(code.HasFocus());
    EXPECT_EQ(code.Text(), "0100-FF\r\n0200-01");
    rate.SetFocus();
    rate.Type("10\r");
    EXPECT_TRUE(w.txtFields[4]->HasFocus()) << "the next shown field in tab order";
}

TEST_F(Authoring, CloseBoxGoesBackToTheMainWindow) {
    frmCodeEdit& w = Open(2);
    // The close box is raised through the toolkit, as a click on the frame would raise it.
    app->toolkit.Raise(w.Form().onCloseBox);
    EXPECT_TRUE(app->Main().Form().Visible());
    EXPECT_EQ(app->program->IfLoaded<frmCodeEdit>(), nullptr);
    // The next visit starts empty.
    Open(2).Fields(1).SetText("HKEY_CURRENT_USER\\Software\\X");
    app->Click(app->program->IfLoaded<frmCodeEdit>()->cmdBackMain);
    EXPECT_EQ(Open(2).Fields(1).Text(), "");
}

TEST_F(Authoring, EndButtonEndsTheProgramAndTheMainWindowSavesTheSettings) {
    frmCodeEdit& w = Open(0);
    app->Click(w.cmdEnd);
    EXPECT_TRUE(app->toolkit.ended);
    // Ending from the editor still saves the settings into the temporary folder.
    EXPECT_TRUE(test::Exists(dir.File("KELDO.CFG")));
}

// One field check: the fields to fill, the expected message (null when accepted), the field index
// that must take focus, and whether its whole text must be selected.
struct CheckCase {
    const char* what;
    int kind;
    std::vector<std::pair<int, std::string>> fields;
    const char* message;  // nullptr: accepted
    int focus;
    bool selected;
};

TEST_F(Authoring, ChecksStopAtTheFirstFaultWithItsMessageAndFocus) {
    const std::string code = "0100-FF";
    // The order of the cases shows the order of the checks: name, code, refresh rate, sleep time,
    // then the other fields. With both name and code empty, the name is reported; with a good
    // rate, sleep time is checked next. A refused registry key's message ends with the key after
    // CR LF.
    const CheckCase cases[] = {
        {"name of spaces, registry", 2, {{1, "   "}, {2, code}}, "KEY を入力してください", 1, false},
        // A key the loader would refuse is never written into a code file.
        {"a key that starts programs", 2, {{1, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}, {2, "A-1"}},
         "このキーは Windows がプログラムやライブラリを自動で起動する場所なので、コードファイルからは書き換えられません\r\n"
         "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
         1, true},
        {"a key outside the games' own", 2, {{1, "HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides"}, {2, "A-1"}},
         "コードファイルが書き換えられるのは、ゲームが自分のデータを置くキー（HKEY_CURRENT_USER か HKEY_LOCAL_MACHINE の "
         "Software の下にある、ゲームの会社やゲームの名前のキー）だけです。このキーは Windows や Wine "
         "が使う場所なので書き換えられません\r\nHKEY_CURRENT_USER\\Software\\Wine\\DllOverrides",
         1, true},
        {"empty name, save file", 0, {{1, ""}, {2, code}}, "FILE を入力してください", 1, false},
        {"empty name, process", 1, {{1, ""}, {2, ""}}, "PROCESS を入力してください", 1, false},
        {"code of line breaks", 1, {{1, "G.EXE"}, {2, "\r\n  \r\n"}}, "CODE を入力してください", 2, false},
        {"rate 0", 1, {{1, "G.EXE"}, {2, code}, {3, "0"}}, "1 ～ 99 までの数字を入力して下さい", 3, true},
        {"rate -1", 1, {{1, "G.EXE"}, {2, code}, {3, "-1"}}, "1 ～ 99 までの数字を入力して下さい", 3, true},
        {"rate .5", 1, {{1, "G.EXE"}, {2, code}, {3, ".5"}}, "1 ～ 99 までの数字を入力して下さい", 3, true},
        {"rate 100", 1, {{1, "G.EXE"}, {2, code}, {3, "100"}}, "1 ～ 99 までの数字を入力して下さい", 3, true},
        {"rate abc", 1, {{1, "G.EXE"}, {2, code}, {3, "abc"}}, "1 ～ 99 までの数字を入力して下さい", 3, true},
        {"sleep abc after a good rate", 1, {{1, "G.EXE"}, {2, code}, {3, "5"}, {4, "abc"}},
         "1 ～ 99 までの数字を入力して下さい", 4, true},
        {"rate 1", 1, {{1, "G.EXE"}, {2, code}, {3, "1"}}, nullptr, 0, false},
        {"rate 99", 1, {{1, "G.EXE"}, {2, code}, {3, "99"}, {4, "99"}}, nullptr, 0, false},
        {"rate with spaces", 1, {{1, "G.EXE"}, {2, code}, {3, " 5 "}}, nullptr, 0, false},
        {"no date", 0, {{1, "A.SAV"}, {2, code}, {9, "99/99/99 99:99"}},
         "YY/MM/DD hh:ss の形式で日付と時刻を入力して下さい", 9, true},
        {"checksum of neither form", 0, {{1, "A.SAV"}, {2, code}, {8, "CRC-32 1FC"}},
         "「アドレス-バイト数」(例 1FF0-1) か、「種類 [LE|BE] 欄 [開始>終了]」(例 CRC-32 LE 1FC 0>1FB) の形で入力して下さい", 8,
         true},
        {"checksums in an unsound order", 0, {{1, "A.SAV"}, {2, code}, {8, "SUM8 0 0>FF;SUM8 10"}},
         "チェックサムの順序が正しくありません。後のチェックサムの欄が前のチェックサムの範囲に入らないように並べて下さい", 8, true},
        {"checksum line", 0, {{1, "A.SAV"}, {2, code}, {8, "crc-32 le 1FC 0>1FB"}}, nullptr, 0, false},
        {"no Shift-JIS form", 0, {{1, "A.SAV"}, {2, code}, {7, "save\xF0\x9F\x98\x80"}},
         "Shift-JIS で表せない文字が含まれています", 7, true},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        frmCodeEdit& w = Open(c.kind);
        Fill(w, c.fields);
        const std::string path = dir.File("out.kld");
        const auto messages = Save(w, path);
        // Exactly one message either way: the completion notice or the first fault.
        ASSERT_EQ(messages.size(), 1u);
        if (!c.message) {
            EXPECT_EQ(messages[0].title, "保存完了");
            EXPECT_TRUE(test::Exists(path));
        } else {
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(messages[0].title, "入力エラー");
            EXPECT_EQ(messages[0].icon, ui::Icon::Exclamation);
            EXPECT_TRUE(w.Fields(c.focus).HasFocus());
            // `SelLength` counts characters, so the expected length comes from `utf8::Length`
            // rather than the byte count.
            const int length = static_cast<int>(utf8::Length(w.Fields(c.focus).Text()));
            // Fields that were empty or blank get focus with nothing selected; the other refused
            // fields have their whole text selected.
            EXPECT_EQ(w.Fields(c.focus).SelLength(), c.selected ? length : 0);
            EXPECT_FALSE(test::Exists(path)) << "nothing written";
            // A refused field stops the save before the file dialog opens.
            EXPECT_TRUE(app->Dialogs().fileDialogs.empty()) << "refused before the dialog";
        }
        if (std::string(c.what) == "code of line breaks") {
            // Code made only of line breaks and spaces is cleared when it is refused.
            EXPECT_EQ(w.Fields(2).Text(), "") << "the code field is emptied";
        }
        // The file is removed, so the next accepted case's existence check sees its own write;
        // removing a path that does not exist only returns false.
        std::filesystem::remove(path);
        app->Dialogs().fileDialogs.clear();
        app->Click(w.cmdBackMain);
    }
}

TEST(TimeStamps, AcceptedSpellingsBecomeTwoDigitYearMonthDayHourMinute) {
    const std::pair<const char*, const char*> cases[] = {
        {"24/01/05 09:30", "24/01/05 09:30"},   {"2024/01/05 09:30", "24/01/05 09:30"},
        {"2024/1/5 9:05:59", "24/01/05 09:05"}, {"2024-12-31 23:59", "24/12/31 23:59"},
        {" 2024/02/29 ", "24/02/29 00:00"},     {"2000/02/29 00:00", "00/02/29 00:00"},
        {"99/12/31", "99/12/31 00:00"},
    };
    // `value_or("refused")` turns a refusal into a readable mismatch. Two- or four-digit years,
    // single-digit parts and either separator are accepted, seconds are dropped, and a missing
    // time becomes 00:00.
    for (const auto& [in, out] : cases) EXPECT_EQ(CodeFileWriter::TimeStampNormalize(in).value_or("refused"), out) << in;
    // Also refused: impossible dates such as 29 February 2023, hour 24, minute 60, separators
    // mixed within one date, an hour without minutes, trailing text, a time alone and a
    // three-digit year.
    for (const char* bad : {"99/99/99 99:99", "2023/02/29", "24/01/05 24:00", "24/01/05 10:60", "24/1", "abc",
                            "2024/01-05", "24/01/05 10", "24/01/05 10:30x", "12:30", "024/01/05"})
        EXPECT_FALSE(CodeFileWriter::TimeStampNormalize(bad).has_value()) << bad;
}

TEST_F(Authoring, WritesExactlyTheLinesOfEachKind) {
    struct Case {
        int kind;
        int os;
        std::vector<std::pair<int, std::string>> fields;
        std::string bytes;
    };
    // System option 0 writes WIN2K|WIN9X, 1 writes WIN9X and 2 writes WIN2K, and only process
    // codes get the line. Optional fields follow `#CODE_END:` only when filled. A trailing CR LF
    // in the code adds an empty line, and Japanese text is written as Shift-JIS.
    const Case cases[] = {
        {1, 0, {{1, "GAME.EXE"}, {2, "0100-FF\r\n0200-01"}, {3, "10"}, {4, "5"}},
         "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:GAME.EXE\r\n#OS_TYPE:WIN2K|WIN9X\r\n#CODE_START:\r\n"
         "0100-FF\r\n0200-01\r\n#CODE_END:\r\n#REFRESH_RATE:10\r\n#SLEEP_TIME:5\r\n"},
        {1, 1, {{1, "G.EXE"}, {2, "0100-FF\r\n"}}, 
         "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:G.EXE\r\n#OS_TYPE:WIN9X\r\n#CODE_START:\r\n0100-FF\r\n\r\n#CODE_END:\r\n"},
        {1, 2, {{1, "G.EXE"}, {2, "0100-FF"}},
         "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:G.EXE\r\n#OS_TYPE:WIN2K\r\n#CODE_START:\r\n0100-FF\r\n#CODE_END:\r\n"},
        {0, 0, {{1, " セーブ.DAT"}, {2, "0100-$勇者"}},
         "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE: \x83Z\x81[\x83u.DAT\r\n#CODE_START:\r\n0100-$\x97""E\x8E\xD2\r\n#CODE_END:\r\n"},
        {0, 0, {{1, "A.SAV"}, {2, "0-1"}, {5, "HKEY_CURRENT_USER\\S"}, {6, "Path"}, {7, "save"}, {8, "10-2"},
                {9, "2024/01/05 09:30"}},
         "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:A.SAV\r\n#CODE_START:\r\n0-1\r\n#CODE_END:\r\n"
         "#REGKEY_INSTALL_PATH:HKEY_CURRENT_USER\\S\r\n#REGDATA_INSTALL_PATH:Path\r\n#SAVE_DIR:save\r\n"
         "#CHECKSUM_ADDRESS_BYTE:10-2\r\n#TIME_STAMP:24/01/05 09:30\r\n"},
        {2, 0, {{1, "HKEY_CURRENT_USER\\Software\\G"}, {2, "Name-abc"}},
         "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\G\r\n#CODE_START:\r\nName-abc\r\n"
         "#CODE_END:\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        frmCodeEdit& w = Open(c.kind);
        Fill(w, c.fields);
        w.optOsType[static_cast<std::size_t>(c.os)]->SetValue(true);
        // `n++` gives each case a file of its own, kind0.kld onwards.
        const std::string path = dir.File("kind" + std::to_string(n++) + ".kld");
        const auto messages = Save(w, path);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "コードファイルを保存しました");
        EXPECT_EQ(messages[0].icon, ui::Icon::Information);
        EXPECT_EQ(test::ReadBytes(path), c.bytes);
        // Ready for the next code of the same kind.
        for (int i = 1; i < 10; ++i) EXPECT_EQ(w.Fields(i).Text(), "");
        EXPECT_FALSE(w.txtFields[0]->Text().empty());
        EXPECT_TRUE(w.optOsType[static_cast<std::size_t>(c.os)]->Value());
        app->Click(w.cmdBackMain);
    }
    // All saves opened the same dialog; the last one stands for them.
    const auto& dialog = app->Dialogs().fileDialogs.back();
    EXPECT_TRUE(dialog.save);
    EXPECT_EQ(dialog.request.title, "コードファイルの保存");
    EXPECT_EQ(dialog.request.filterIndex, 2);
    EXPECT_EQ(dialog.request.filters.size(), 3u);
    EXPECT_EQ(dialog.request.fileName, "");
    EXPECT_EQ(dialog.request.initialDirectory, app->program->ProgramFolder()) << "not the last opened folder";
}

TEST_F(Authoring, WrittenFilesLoadBackIntoTheSameValues) {
    // Save file.
    frmCodeEdit* w = &Open(0);
    // The comment line in the code is not a data line. `10-2` becomes the checksum address, and
    // the other checksum lines are kept in order with their spaces trimmed.
    Fill(*w, {{1, "SAVE.DAT"}, {2, "0100-FF\r\n' a comment\r\n0200>0203-S300"}, {8, "10-2;SHA-1 0 14>1FB; CRC-32 LE 1FC 0>1FB"}, {9, "2024-03-04 05:06:07"}});
    Save(*w, dir.File("file.kld"));
    app->Click(w->cmdBackMain);
    app->OpenCodeFile(dir.File("file.kld"));
    auto* file = app->program->IfLoaded<frmFileEdit>();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Form().Visible());
    EXPECT_EQ(file->lblSavFileName->Caption(), "SAVE.DAT");
    EXPECT_EQ(Loaded().CodeHeader.TargetFileName, "SAVE.DAT");
    EXPECT_EQ(Loaded().CodeHeader.ChecksumAddress, "10-2");
    // The seconds of the entered time stamp are dropped.
    EXPECT_EQ(Loaded().CodeHeader.TimeStamp, "24/03/04 05:06");
    EXPECT_EQ(Loaded().CodeHeader.Checksums, (std::vector<std::string>{"SHA-1 0 14>1FB", "CRC-32 LE 1FC 0>1FB"}));
    EXPECT_EQ(Loaded().DataLineTable[0], "0100-FF");
    EXPECT_EQ(Loaded().DataLineTable[1], "0200>0203-S300");
    // The data line table ends with `kSentinel` right after the last line.
    EXPECT_EQ(Loaded().DataLineTable[2], DclKeldo::kSentinel);
    app->Click(file->cmdBackMain);

    // Process memory.
    w = &Open(1);
    Fill(*w, {{1, "GAME.EXE"}, {2, "00401000-63"}, {3, "2"}, {4, "7"}});
    Save(*w, dir.File("mem.kld"));
    app->Click(w->cmdBackMain);
    app->OpenCodeFile(dir.File("mem.kld"));
    auto* mem = app->program->IfLoaded<frmMemEdit>();
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->lblProcessName->Caption(), "GAME.EXE");
    // Refresh rate 2 becomes a timer interval of 2000.
    EXPECT_EQ(mem->Timer1->Interval(), 2000);
    EXPECT_EQ(Loaded().CodeHeader.SleepTime, 7);
    EXPECT_EQ(Loaded().DataLineTable[0], "00401000-63");
    app->Click(mem->cmdBackMain);

    // Registry.
    w = &Open(2);
    Fill(*w, {{1, "HKEY_CURRENT_USER\\Software\\ゲーム"}, {2, "Level-99\r\nName-$勇者"}});
    Save(*w, dir.File("reg.kld"));
    app->Click(w->cmdBackMain);
    app->OpenCodeFile(dir.File("reg.kld"));
    // The Japanese key makes the round trip through Shift-JIS unchanged.
    EXPECT_EQ(Loaded().CodeHeader.TargetRegistryKey, "HKEY_CURRENT_USER\\Software\\ゲーム");
    EXPECT_EQ(Loaded().DataLineTable[0], "Level-99");
    EXPECT_EQ(Loaded().DataLineTable[1], "Name-$勇者");
}

TEST_F(Authoring, ACodeTooLongForTheLoaderIsRefusedBeforeTheDialog) {
    frmCodeEdit& w = Open(1);
    std::string code;
    for (int i = 0; i < 200; ++i) code += "0100-FF\r\n";
    Fill(w, {{1, "G.EXE"}, {2, code}, {3, "10"}});
    const auto messages = Save(w, dir.File("long.kld"));
    ASSERT_EQ(messages.size(), 1u);
    // 128 significant lines in all, of which the header takes 7 here; and 100 data lines.
    EXPECT_EQ(messages[0].text, "CODE が長すぎます。コードファイルに書ける行数は 100 行までです");
    EXPECT_EQ(messages[0].title, "入力エラー");
    EXPECT_TRUE(app->Dialogs().fileDialogs.empty());
    EXPECT_FALSE(test::Exists(dir.File("long.kld")));

    // Exactly as many as fit is written, and loads; comment lines do not count.
    code = "' a hundred data lines\r\n";
    for (int i = 0; i < 100; ++i) code += "01" + std::to_string(i % 10) + "0-FF\r\n";
    Fill(w, {{1, "G.EXE"}, {2, code}, {3, "10"}});
    ASSERT_EQ(Save(w, dir.File("fits.kld"))[0].title, "保存完了");
    app->Click(w.cmdBackMain);
    app->OpenCodeFile(dir.File("fits.kld"));
    // Save left one message, the completion notice, and opening the file added none, so the loader
    // raised no complaint.
    EXPECT_TRUE(app->Dialogs().messages.size() == 1) << "only the completion message";
    EXPECT_EQ(Loaded().DataLineTable[99], "0190-FF");
    // Index 100 holds the sentinel, so all 100 lines were loaded.
    EXPECT_EQ(Loaded().DataLineTable[100], DclKeldo::kSentinel);
}

TEST_F(Authoring, AFailedSaveReportsItAndLeavesTheFileAsItWas) {
    frmCodeEdit& w = Open(2);
    Fill(w, {{1, "HKEY_CURRENT_USER\\Software\\X"}, {2, "A-1"}});
    // No such folder.
    auto messages = Save(w, dir.File("missing/out.kld"));
    ASSERT_EQ(messages.size(), 1u);
    // A save into a folder that does not exist shows the unknown-error message with its error
    // number.
    EXPECT_EQ(messages[0].text, "不明なエラーが発生しました\r\nエラー番号 75");
    EXPECT_EQ(messages[0].title, "不明なエラー");
    EXPECT_EQ(w.Fields(1).Text(), "HKEY_CURRENT_USER\\Software\\X") << "the fields keep their text";
    // A folder where the file should go: it stays a folder, nothing beside it.
    std::filesystem::create_directory(dir.File("taken"));
    test::WriteBytes(dir.File("taken/inside"), "keep");
    // The target path is an existing folder holding a file.
    messages = Save(w, dir.File("taken"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "不明なエラー");
    EXPECT_EQ(test::ReadBytes(dir.File("taken/inside")), "keep");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    // The temporary folder holds only the `taken` folder: the failed saves created neither the
    // missing folder nor any file beside the target.
    EXPECT_EQ(entries, 1u) << "no temporary file left beside the target";
    // Cancelling the dialog writes nothing and says nothing.
    EXPECT_TRUE(Save(w, "").empty());
}

}  // namespace
}  // namespace keldo
