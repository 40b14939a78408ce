// The rewrite windows' faces: created on first touch, laid out and captioned,
// filled by the code file, and the ways back to the main window and out.
#include <gtest/gtest.h>

#include "codefile/DclKeldo.h"
#include "support/TestSupport.h"
#include "ui/ControlIds.h"

namespace keldo {
namespace {

using ui::headless::HeadlessForm;

// Checks the three rewrite windows (file, memory and registry) of a program started headless in a
// new temporary directory for each test. Tests reach a form through Program::Window, which yields
// a usable form every time. The back-button test relies on it loading a freshly designed form
// after the old one was unloaded. Geometry, fonts and styles are read through the HeadlessForm
// behind a window, and texts through the window's named controls. ShowRewriteWindow hides the main
// window and shows the rewrite window filled from a CodeFile, and the back button, the close box
// and the end button are the ways out.
class RewriteWindows : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<test::HeadlessApp>(dir.Path());
        // ASSERT stops the test here if the program fails to start, so no test body runs against a
        // half-started Program.
        ASSERT_TRUE(app->Start());
    }
    Program& P() { return *app->program; }
    // Flattens a control's rectangle into left, top, width and height, so a whole layout compares
    // against one literal array in a single EXPECT_EQ.
    static std::array<int, 4> R(HeadlessForm& f, int id) {
        const auto r = f.RectOf(id);
        return {r.left, r.top, r.width, r.height};
    }

    // Declared before app, so the directory is destroyed after the app that uses it as its program
    // directory.
    test::TempDir dir;
    std::unique_ptr<test::HeadlessApp> app;
};

TEST_F(RewriteWindows, LayoutAndTextsAtLoad) {
    // Form() hands back a base type; the dynamic_cast throws std::bad_cast, failing the test, if
    // the form is not a HeadlessForm.
    auto& file = dynamic_cast<HeadlessForm&>(P().Window<frmFileEdit>().Form());
    EXPECT_EQ(file.Caption(), "BinaryFileEdit");
    EXPECT_EQ((std::array{file.ClientWidth(), file.ClientHeight()}), (std::array{4365, 2325}));
    EXPECT_EQ(R(file, ids::kFile_txtSavFilePath), (std::array{120, 960, 4095, 300}));
    EXPECT_EQ(R(file, ids::kFile_cmdCodeSearch), (std::array{3480, 660, 700, 255}));
    EXPECT_EQ(R(file, ids::kFile_cmdEnd), (std::array{2280, 1850, 1900, 380}));
    EXPECT_EQ(R(file, ids::kFile_lblSavFileName), (std::array{120, 360, 1500, 300}));
    // The same window as before, now through its named controls rather than through lookups by
    // control id on the headless form.
    auto& fe = P().Window<frmFileEdit>();
    EXPECT_EQ(fe.Label1->Caption(), "書き換えたいファイルの名前");
    EXPECT_EQ(fe.Label2->Caption(), "書き換えたいファイルのフルパス名");
    EXPECT_EQ(fe.cmdCodeSearch->Caption(), "参照");
    EXPECT_EQ(fe.cmdFileEdit->Caption(), "ファイル書き換え実行");
    EXPECT_EQ(fe.cmdBackMain->Caption(), "メイン画面に戻る");
    EXPECT_EQ(fe.cmdEnd->Caption(), "終了");
    EXPECT_EQ(fe.txtSavFilePath->Text(), "");
    EXPECT_TRUE(fe.txtSavFilePath->Enabled());
    // Find returns a pointer that is dereferenced unchecked, so a wrong id or control type crashes
    // the test instead of failing one expectation.
    EXPECT_EQ(file.Find<ui::headless::HLabel>(ids::kFile_lblSavFileName)->font.face, "ＭＳ Ｐゴシック");
    EXPECT_TRUE(file.Find<ui::headless::HTextBox>(ids::kFile_txtSavFilePath)->style.acceptsFiles);

    auto& mem = dynamic_cast<HeadlessForm&>(P().Window<frmMemEdit>().Form());
    EXPECT_EQ(mem.Caption(), "MemoryEdit");
    EXPECT_EQ((std::array{mem.ClientWidth(), mem.ClientHeight()}), (std::array{4275, 1695}));
    EXPECT_EQ(R(mem, ids::kMem_lblProcessName), (std::array{1320, 230, 2775, 300}));
    EXPECT_EQ(P().Window<frmMemEdit>().Label1->Caption(), "対象プロセス");
    EXPECT_EQ(P().Window<frmMemEdit>().cmdMemoryEdit->Caption(), "メモリ書き換え実行");
    // Straight after load, the timer is off with interval 0; a code file sets the interval, which
    // is 2500 in the next test.
    EXPECT_FALSE(P().Window<frmMemEdit>().Timer1->Enabled());
    EXPECT_EQ(P().Window<frmMemEdit>().Timer1->Interval(), 0);

    auto& reg = dynamic_cast<HeadlessForm&>(P().Window<frmRegEdit>().Form());
    EXPECT_EQ(reg.Caption(), "RegistryEdit");
    EXPECT_EQ((std::array{reg.ClientWidth(), reg.ClientHeight()}), (std::array{6555, 1230}));
    EXPECT_EQ(R(reg, ids::kReg_lblRegistryKey), (std::array{960, 240, 5500, 300}));
    EXPECT_EQ(P().Window<frmRegEdit>().Label1->Caption(), "対象キー");
    EXPECT_EQ(P().Window<frmRegEdit>().cmdRegistryEdit->Caption(), "レジストリ書き換え実行");
}

// The values a code file puts in windows.Memory() must still be on the memory window once it is
// shown, so showing must not reset them.
TEST_F(RewriteWindows, TheInterpretersValuesSurviveTheShow) {
    DclKeldo::CodeFile file;
    file.recognised = {DclKeldo::Format::Tagged, DclKeldo::kTargetProcess};
    file.windows.Memory() = {"GAME.EXE", 2500};
    P().ShowRewriteWindow(file);
    // While a rewrite window is up, the main window is hidden.
    EXPECT_FALSE(P().Keldo().Form().Visible());
    EXPECT_TRUE(P().Window<frmMemEdit>().Form().Visible());
    EXPECT_EQ(P().Window<frmMemEdit>().Timer1->Interval(), 2500);
    EXPECT_EQ(P().Window<frmMemEdit>().lblProcessName->Caption(), "GAME.EXE");
}

TEST_F(RewriteWindows, BackButtonAndCloseBoxReturnToAFreshStart) {
    // Pairs a name for SCOPED_TRACE with one way of leaving the file window; both ways must end in
    // the same state.
    struct Way {
        const char* name;
        std::function<void(Program&)> leave;
    } ways[] = {
        {"back button", [this](Program& p) { app->Click(p.Window<frmFileEdit>().cmdBackMain); }},
        {"close box", [this](Program& p) { app->toolkit.Raise(p.Window<frmFileEdit>().Form().onCloseBox); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        DclKeldo::CodeFile file;
        file.recognised = {DclKeldo::Format::Tagged, DclKeldo::kTargetFile};
        file.windows.File() = {"SAVE01.DAT", "C:\\Game\\SAVE01.DAT", true};
        P().ShowRewriteWindow(file);
        // Each way leaves a window that was filled with SAVE01.DAT and its path.
        way.leave(P());
        EXPECT_TRUE(P().Keldo().Form().Visible());
        // Leaving unloads the form, so the next Window() call loads a new one whose label and path
        // box hold their designed empty values.
        EXPECT_EQ(P().IfLoaded<frmFileEdit>(), nullptr);
        // Leaving goes back to the main window; it does not end the program.
        EXPECT_FALSE(app->toolkit.ended);
        // The next code file meets the window as designed.
        EXPECT_EQ(P().Window<frmFileEdit>().lblSavFileName->Caption(), "");
        EXPECT_EQ(P().Window<frmFileEdit>().txtSavFilePath->Text(), "");
        EXPECT_TRUE(P().Window<frmFileEdit>().txtSavFilePath->Enabled());
        // The checks above loaded the form again, so it is closed here and the next way starts
        // from the same state as the first.
        P().BackToMain(frmFileEdit::kFormId);
    }
}

TEST_F(RewriteWindows, EndButtonSavesTheSettingsAndEnds) {
    DclKeldo::CodeFile file;
    file.recognised = {DclKeldo::Format::Tagged, DclKeldo::kTargetRegistry};
    P().ShowRewriteWindow(file);
    // The end button saves the settings to KELDO.CFG in the program directory and then ends the
    // toolkit.
    app->Click(P().Window<frmRegEdit>().cmdEnd);
    EXPECT_TRUE(app->toolkit.ended);
    EXPECT_TRUE(test::Exists(dir.File("KELDO.CFG")));
}

TEST_F(RewriteWindows, DroppedFileAndBrowseFillThePathBox) {
    auto& fe = P().Window<frmFileEdit>();
    // Only the first dropped path is taken; dropping an empty list leaves the box as it was.
    app->toolkit.Raise([&] { fe.txtSavFilePath->onFilesDropped({"C:\\Game\\DATA01.SAV", "C:\\other.txt"}); });
    EXPECT_EQ(fe.txtSavFilePath->Text(), "C:\\Game\\DATA01.SAV");
    app->toolkit.Raise([&] { fe.txtSavFilePath->onFilesDropped({}); });
    EXPECT_EQ(fe.txtSavFilePath->Text(), "C:\\Game\\DATA01.SAV");

    DclKeldo::CodeFile file;
    file.CodeHeader.TargetFileName = "SAVE01.DAT";
    // Filling from a code file that targets SAVE01.DAT sets up the browse dialog; the filter
    // checked below is *.DAT.
    P().RewriteWindowsFill(file);
    // No file answer is queued, so the dialog is cancelled and the path box keeps the dropped
    // path.
    app->Click(fe.cmdCodeSearch);  // cancelled
    EXPECT_EQ(fe.txtSavFilePath->Text(), "C:\\Game\\DATA01.SAV");
    const auto& req = app->Dialogs().fileDialogs.back().request;
    EXPECT_EQ(req.title, "書き換えるファイルの選択");
    // The dialog opens in the program directory, with a trailing backslash.
    EXPECT_EQ(req.initialDirectory, dir.Path() + "\\");
    using Filters = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(req.filters, (Filters{{"書き換えるﾌｧｲﾙ(*.DAT)", "*.DAT"}}));

    // Queued answer: the next dialog returns this path, and it replaces the text in the box.
    app->Dialogs().fileAnswers.push_back("D:\\Saves\\SAVE01.DAT");
    app->Click(fe.cmdCodeSearch);
    EXPECT_EQ(fe.txtSavFilePath->Text(), "D:\\Saves\\SAVE01.DAT");
}

}  // namespace
}  // namespace keldo
