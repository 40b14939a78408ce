// The main window through the in-memory controls: start-up, the settings file,
// the option menus, help and version.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <filesystem>

#include "codefile/DclKeldo.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "resources/Strings.h"
#include "resources/Version.h"
#include "support/TestSupport.h"
#include "ui/ControlIds.h"

namespace keldo {
namespace {

using test::ReadBytes;
using test::WriteBytes;
using ui::Icon;

class MainWindow : public ::testing::Test {
protected:
    void Start(const std::string& cfg = {}, bool withCfg = false) {
        if (withCfg) WriteBytes(CfgPath(), cfg);
        app = std::make_unique<test::HeadlessApp>(dir.Path());
        ASSERT_TRUE(app->Start());
    }
    std::string CfgPath() const { return dir.File("KELDO.CFG"); }
    // The program folder as the program writes it: its own path and a "\".
    std::string ProgramFolder() const { return dir.Path() + "\\"; }
    frmKeldo& Main() { return app->Main(); }
    void End() { app->Click(Main().cmdEnd); }
    std::vector<ui::headless::RecordedMessage>& Messages() { return app->Dialogs().messages; }

    test::TempDir dir;
    std::unique_ptr<test::HeadlessApp> app;
};

TEST_F(MainWindow, StartUpSetsTitleLayoutAndEveryTextFromTheTable) {
    Start();
    auto& f = dynamic_cast<ui::headless::HeadlessForm&>(Main().Form());
    EXPECT_EQ(f.Caption(), "KELDO");
    EXPECT_TRUE(f.Visible());
    EXPECT_EQ(f.ClientWidth(), 4410);
    EXPECT_EQ(f.ClientHeight(), 1230);
    const auto open = f.RectOf(ids::kKeldo_cmdCodeOpen);
    EXPECT_EQ((std::array{open.left, open.top, open.width, open.height}), (std::array{120, 480, 2000, 600}));
    EXPECT_EQ(f.RectOf(ids::kKeldo_cmdEnd).left, 2280);

    const std::pair<ui::MenuItem*, const char*> menus[] = {
        {Main().mnuFile, "ﾌｧｲﾙ(&F)"}, {Main().mnuCodeOpen, "ｺｰﾄﾞを開く(&O)"}, {Main().mnuEnd, "終了(&X)"},
        {Main().mnuEdit, "編集(&E)"}, {Main().mnuCodeEdit[0], "ﾌｧｲﾙ用ｺｰﾄﾞ"}, {Main().mnuCodeEdit[1], "ﾒﾓﾘ用ｺｰﾄﾞ"},
        {Main().mnuCodeEdit[2], "ﾚｼﾞｽﾄﾘ用ｺｰﾄﾞ"}, {Main().mnuSetUp, "設定(&S)"},
        {Main().mnuSaveDir, "最後にｺｰﾄﾞを開いたﾌｫﾙﾀﾞを保存"}, {Main().mnuLoadOption, "起動時にｺｰﾄﾞﾌｧｲﾙを開く"},
        {Main().mnuFileBackup, "ﾌｧｲﾙの自動ﾊﾞｯｸｱｯﾌﾟ,ﾘｽﾄｱ"}, {Main().mnuHelp, "ﾍﾙﾌﾟ(&H)"},
        {Main().mnuHtml, "HTMLﾍﾙﾌﾟ"}, {Main().mnuVersion, "ﾊﾞｰｼﾞｮﾝ情報(&A)"},
    };
    for (const auto& [item, text] : menus) {
        EXPECT_EQ(item->Caption(), text);
        EXPECT_FALSE(item->Checked()) << text;
    }
    EXPECT_EQ(Main().cmdCodeOpen->Caption(), "コードファイルを開く");
    EXPECT_EQ(Main().cmdEnd->Caption(), "終了");
    EXPECT_EQ(Main().HostOsName, "OtherOS");  // not Windows here
    EXPECT_TRUE(Messages().empty());
}

TEST(HostOs, FamilyFromPlatformId) {
    const std::pair<int, const char*> cases[] = {
        {0, "WINDOWS3.1"}, {1, "WINDOWS_9X"}, {2, "WINDOWS_NT/2000"}, {3, "OtherOS"}, {-1, "OtherOS"}};
    for (const auto& [id, name] : cases) EXPECT_EQ(DclKeldo::HostOsNameFor(id), name);
}

TEST_F(MainWindow, SecondCopyIsRefusedAndEnds) {
    Start();
    test::HeadlessApp second(dir.Path(), app->LockDir());
    EXPECT_FALSE(second.Start());
    EXPECT_TRUE(second.toolkit.ended);
    ASSERT_EQ(second.Dialogs().messages.size(), 1u);
    EXPECT_EQ(second.Dialogs().messages[0].text, "すでに起動済みです！");
    EXPECT_EQ(second.Dialogs().messages[0].title, "２重起動");
    EXPECT_EQ(second.Dialogs().messages[0].icon, Icon::Critical);
    // The first copy is untouched and still works.
    EXPECT_FALSE(app->toolkit.ended);
    app->Click(Main().mnuVersion);
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(MainWindow, FirstRunWritesTheFourLineSettingsFile) {
    Start();
    End();
    EXPECT_TRUE(app->toolkit.ended);
    EXPECT_EQ(ReadBytes(CfgPath()), "#LastPath_Load:FALSE\r\n#LastPath:" + ProgramFolder() +
                                        "\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:FALSE");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MainWindow, SettingsAreReadInAnyLetterCaseAndWrittenBack) {
    Start("#lastpath_load:true\r\n#LASTPATH:D:\\Codes\\\r\n#OnLoad_FileOpen:False\r\n#auto_filebackup:TRUE", true);
    EXPECT_TRUE(Main().mnuSaveDir->Checked());
    EXPECT_TRUE(Main().LASTPATH_LOAD);
    EXPECT_EQ(Main().LASTPATH, "D:\\Codes\\");
    EXPECT_FALSE(Main().mnuLoadOption->Checked());
    EXPECT_TRUE(Main().mnuFileBackup->Checked());
    EXPECT_TRUE(Main().ConfigPresent);
    End();
    EXPECT_EQ(ReadBytes(CfgPath()),
              "#LastPath_Load:TRUE\r\n#LastPath:D:\\Codes\\\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:TRUE");
}

TEST_F(MainWindow, SettingsFileShapes) {
    struct Case {
        const char* name;
        std::string file;
        std::string saved;  // with {DIR} for the program folder
    } cases[] = {
        {"empty folder value gives the program folder", "#LastPath_Load:TRUE\r\n#LastPath:\r\n",
         "#LastPath_Load:TRUE\r\n#LastPath:{DIR}\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:FALSE"},
        {"lines beyond the fourth are kept; the first four replaced by position",
         "x\r\n#Auto_FileBackup:TRUE\r\ny\r\nz\r\n#extra:1\r\nsix",
         "#LastPath_Load:FALSE\r\n#LastPath:\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:TRUE\r\n#extra:1\r\nsix"},
        {"two lines without a final line end are filled up and saved",
         "#LastPath_Load:TRUE\r\n#LastPath:E:\\",
         "#LastPath_Load:TRUE\r\n#LastPath:E:\\\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:FALSE"},
        {"three lines and a line end are four entries",
         "a\r\nb\r\n#LastPath:F:\\x\\\r\n",
         "#LastPath_Load:FALSE\r\n#LastPath:F:\\x\\\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:FALSE"},
        {"an empty file keeps an empty folder", "",
         "#LastPath_Load:FALSE\r\n#LastPath:\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:FALSE"},
        {"a folder with colons and Japanese keeps its case", "#LastPath:C:\\ゲーム\\Save:1\\",
         "#LastPath_Load:FALSE\r\n#LastPath:C:\\ゲーム\\Save:1\\\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:FALSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files are CP932 on disk; the fixture texts are UTF-8.
        std::string bytes;
        ASSERT_TRUE(platform::Utf8ToAnsi(c.file, bytes));
        WriteBytes(CfgPath(), bytes);
        test::HeadlessApp run(dir.Path());
        ASSERT_TRUE(run.Start());
        run.Click(run.Main().cmdEnd);
        std::string expected = c.saved;
        if (const auto p = expected.find("{DIR}"); p != std::string::npos) expected.replace(p, 5, ProgramFolder());
        std::string expectedBytes;
        ASSERT_TRUE(platform::Utf8ToAnsi(expected, expectedBytes));
        EXPECT_EQ(ReadBytes(CfgPath()), expectedBytes);
        EXPECT_TRUE(run.Dialogs().messages.empty());
    }
}

TEST_F(MainWindow, ColonBeforeHashStopsReadingWithTheGeneralMessage) {
    Start("#Auto_FileBackup:TRUE\r\nbad:#line\r\n#LastPath_Load:TRUE\r\n#x:y", true);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, "不明なエラーが発生しました\r\nエラー番号 5");
    EXPECT_EQ(Messages()[0].title, "不明なエラー");
    EXPECT_EQ(Messages()[0].icon, Icon::Exclamation);
    EXPECT_TRUE(Main().mnuFileBackup->Checked());  // before the bad line
    EXPECT_FALSE(Main().mnuSaveDir->Checked());    // after it
    EXPECT_TRUE(Main().Form().Visible());
}

TEST_F(MainWindow, DamagedSettingsFilesNeverStopTheProgram) {
    const std::string cases[] = {
        std::string("\x00\x01\xff\xfe#LastPath_Load:TRUE\x00\r\n\x81\r\n", 16),  // binary, broken Shift-JIS
        "#LastPath:" + std::string(1 << 20, 'x'),                             // a 1 MB line
        std::string(17u << 20, '#'),                                         // far too large to be one
    };
    for (const auto& bytes : cases) {
        WriteBytes(CfgPath(), bytes);
        test::HeadlessApp run(dir.Path());
        ASSERT_TRUE(run.Start());
        EXPECT_LE(run.Dialogs().messages.size(), 1u);
        run.Click(run.Main().cmdEnd);
        EXPECT_TRUE(run.toolkit.ended);
        EXPECT_EQ(ReadBytes(CfgPath()).substr(0, 20), "#LastPath_Load:FALSE");
    }
}

TEST_F(MainWindow, FailedSaveIsReportedAndLeavesTheFileAsItWas) {
    const std::string old = "#LastPath_Load:TRUE\r\n#LastPath:C:\\\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:FALSE";
    Start(old, true);
    ::chmod(CfgPath().c_str(), 0444);
    End();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, "ファイルが開けません");
    EXPECT_EQ(Messages()[0].title, "書き込みエラー");
    EXPECT_EQ(ReadBytes(CfgPath()), old);
    EXPECT_TRUE(app->toolkit.ended);
}

TEST_F(MainWindow, OptionItemsOnlyTurnTheirCheckMarkOver) {
    Start();
    for (ui::MenuItem* item : {Main().mnuSaveDir, Main().mnuLoadOption, Main().mnuFileBackup}) {
        app->Click(item);
        EXPECT_TRUE(item->Checked());
    }
    // The flags read at start-up stay until the next start; nothing was written.
    EXPECT_FALSE(Main().LASTPATH_LOAD);
    EXPECT_FALSE(Main().ONLOAD_FILEOPEN);
    EXPECT_FALSE(test::Exists(CfgPath()));
    EXPECT_TRUE(app->Dialogs().fileDialogs.empty());
    app->Click(Main().mnuFileBackup);
    EXPECT_FALSE(Main().mnuFileBackup->Checked());
}

TEST_F(MainWindow, OpenAtStartUpShowsTheDialogOnceOnly) {
    Start("#OnLoad_FileOpen:TRUE", true);
    EXPECT_TRUE(Main().mnuLoadOption->Checked());
    ASSERT_EQ(app->Dialogs().fileDialogs.size(), 1u);  // cancelled: no answer given
    EXPECT_FALSE(Main().ONLOAD_FILEOPEN);
    EXPECT_TRUE(Main().Form().Visible());
    Main().Form().Hide();
    Main().Form().Show();
    EXPECT_EQ(app->Dialogs().fileDialogs.size(), 1u);
    EXPECT_TRUE(Messages().empty());
}

// A code file named on the command line opens as one chosen in the dialog
// would, instead of the dialog (also when the option asks for it at start).
TEST_F(MainWindow, CodeFileOnTheCommandLineOpensWithoutTheDialog) {
    struct Case {
        const char* name;
        const char* bytes;  // nullptr: no such file
        bool fileEditShown;
        const char* message;
    } cases[] = {
        {"a save-file code file", "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:A.SAV\r\n#CODE_START:\r\n0100-01\r\n#CODE_END:\r\n",
         true, ""},
        {"not a code file", "hello\r\n", false, "コードファイルではありません / 形式エラー"},
        {"a missing file", nullptr, false, "ファイルが存在しません / 読み込みエラー"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        WriteBytes(folder.File("KELDO.CFG"), "#OnLoad_FileOpen:TRUE");
        const std::string codeFile = folder.Path() + "\\sub\\code.kld";
        std::filesystem::create_directory(folder.File("sub"));
        if (c.bytes) WriteBytes(folder.File("sub/code.kld"), c.bytes);
        test::HeadlessApp run(folder.Path());
        ASSERT_TRUE(run.Start(codeFile));
        EXPECT_TRUE(run.Dialogs().fileDialogs.empty());
        const auto& messages = run.Dialogs().messages;
        EXPECT_EQ(messages.empty() ? "" : messages[0].text + " / " + messages[0].title, c.message);
        EXPECT_LE(messages.size(), 1u);
        frmFileEdit* edit = run.program->IfLoaded<frmFileEdit>();
        EXPECT_EQ(edit && edit->Form().Visible(), c.fileEditShown);
        EXPECT_EQ(run.Main().Form().Visible(), !c.fileEditShown);
        // As after the dialog: the next dialog starts in the file's folder.
        EXPECT_EQ(run.Main().LASTPATH, folder.Path() + "\\sub\\");
        run.Main().Form().Hide();
        run.Main().Form().Show();
        EXPECT_TRUE(run.Dialogs().fileDialogs.empty()) << "opened once only";
    }
}

TEST_F(MainWindow, VersionBox) {
    Start();
    app->Click(Main().mnuVersion);
    ASSERT_EQ(Messages().size(), 1u);
    // No separator between the minor number and the revision: 1.3 revision 1 reads 1.31.
    EXPECT_EQ(Messages()[0].text, "Version " + std::to_string(KELDO_VERSION_MAJOR) + "." +
                                      std::to_string(KELDO_VERSION_MINOR) + std::to_string(KELDO_VERSION_REVISION));
    EXPECT_EQ(Messages()[0].title, "KELDO");
    EXPECT_EQ(Messages()[0].icon, Icon::None);
}

TEST_F(MainWindow, HelpThatCannotBeOpenedSaysWhereThePageIs) {
    // The page missing, or there and nothing to open it with.
    struct NoBrowser : platform::ForwardingSystem {
        using ForwardingSystem::ForwardingSystem;
        bool ShellOpen(const std::string& path) override {
            opened = path;
            return false;
        }
        std::string opened;
    };
    for (const bool pagePresent : {false, true}) {
        SCOPED_TRACE(pagePresent ? "nothing opens the page" : "no page");
        if (pagePresent) {
            std::filesystem::create_directories(dir.File("Htm_help"));
            WriteBytes(dir.File("Htm_help/index.htm"), "<html></html>");
        }
        NoBrowser system(test::RealServices().system);
        app = std::make_unique<test::HeadlessApp>(dir.Path(), std::string(), test::ServicesWith{.system = &system});
        ASSERT_TRUE(app->Start());
        app->Click(Main().mnuHtml);
        const std::string page = ProgramFolder() + "Htm_help\\index.htm";
        EXPECT_EQ(system.opened, pagePresent ? page : std::string());
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].text, "ヘルプファイルが開けません\r\nヘルプは次のファイルです。ブラウザで開いて下さい\r\n" + page);
        EXPECT_EQ(Messages()[0].title, "読み込みエラー");
        EXPECT_EQ(Messages()[0].icon, Icon::Exclamation);
    }
}

}  // namespace
}  // namespace keldo
