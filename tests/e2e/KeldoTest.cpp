// KELDO.exe as a user meets it: the main window, a second start, opening code
// files, help and version, the option menus and the settings file at exit.
// Each test runs its own copy of the program in a program folder of its own.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Driver.h"
#include "resources/Version.h"
#include "ui/ControlIds.h"

namespace keldo::e2e {
namespace {

using namespace std::chrono_literals;

class KeldoE2E : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    }
    // Starts the program and waits for its main window.
    HWND Start() {
        m_keldo = std::make_unique<Keldo>(m_folder.Exe());
        const HWND main = m_keldo->WaitForForm(ids::kFormKeldo);
        EXPECT_TRUE(main) << "the main window did not come up";
        return main;
    }
    // The program folder as the program writes it, in CP932 with a final "\".
    std::string FolderBytes() const { return ToCp932(m_folder.Path().wstring() + L"\\"); }
    // The settings file a program with everything off writes.
    std::string DefaultSettings() const {
        return "#LastPath_Load:FALSE\r\n#LastPath:" + FolderBytes() +
               "\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:FALSE";
    }
    // Opens the code file through the button and the open dialog.
    void OpenCodeFile(HWND main, const std::wstring& path) {
        Click(main, ids::kKeldo_cmdCodeOpen);
        const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの選択");
        ASSERT_TRUE(dialog) << "no open dialog";
        ASSERT_TRUE(AnswerFileDialog(dialog, path));
    }

    ProgramFolder m_folder;
    std::unique_ptr<Keldo> m_keldo;
};

TEST_F(KeldoE2E, MainWindowShowsItsCaptionMenusAndButtons) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    EXPECT_EQ(TextOf(main), L"KELDO");
    EXPECT_EQ(TextOf(::GetDlgItem(main, ids::kKeldo_cmdCodeOpen)), L"コードファイルを開く");
    EXPECT_EQ(TextOf(::GetDlgItem(main, ids::kKeldo_cmdEnd)), L"終了");

    // Placed from twips (15 to a pixel at 96 DPI, scaled otherwise).
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    auto px = [dpi](int twips) { return ::MulDiv(twips, dpi, 1440); };
    const RECT client = ClientRectOf(main);
    EXPECT_EQ(client.right, px(4410));
    EXPECT_EQ(client.bottom, px(1230));
    const RECT end = PlaceOf(::GetDlgItem(main, ids::kKeldo_cmdEnd));
    EXPECT_EQ(end.left, px(2280));
    EXPECT_EQ(end.top, px(480));
    EXPECT_EQ(end.right - end.left, px(2000));
    EXPECT_EQ(end.bottom - end.top, px(600));

    std::vector<std::wstring> bar, editMenu;
    bool anyChecked = false;
    int parent = 0;
    for (const MenuEntry& e : m_keldo->ReadMenu(main)) {
        if (e.level == 0) {
            bar.push_back(e.caption);
            parent = static_cast<int>(bar.size());
        } else if (parent == 2) {
            editMenu.push_back(e.caption);
        }
        anyChecked = anyChecked || e.checked;
    }
    EXPECT_EQ(bar, (std::vector<std::wstring>{L"ﾌｧｲﾙ(&F)", L"編集(&E)", L"設定(&S)", L"ﾍﾙﾌﾟ(&H)"}));
    EXPECT_EQ(editMenu, (std::vector<std::wstring>{L"ﾌｧｲﾙ用ｺｰﾄﾞ", L"ﾒﾓﾘ用ｺｰﾄﾞ", L"ﾚｼﾞｽﾄﾘ用ｺｰﾄﾞ"}));
    EXPECT_FALSE(anyChecked) << "no option is on without a settings file";
}

TEST_F(KeldoE2E, SecondStartIsRefusedAndTheFirstCopyCarriesOn) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    Keldo second(m_folder.Exe());
    const auto box = second.WaitForMessageBox();
    ASSERT_TRUE(box) << "the second copy showed nothing";
    EXPECT_EQ(box->title, L"２重起動");
    EXPECT_EQ(box->text, L"すでに起動済みです！");
    EXPECT_EQ(second.WaitForForm(ids::kFormKeldo, 0ms), nullptr) << "the second copy shows no main window";
    AnswerMessageBox(box->window);
    EXPECT_EQ(second.WaitForExit(), 0u);

    EXPECT_TRUE(m_keldo->Running());
    EXPECT_TRUE(::IsWindowVisible(main));
    // The refused copy does not touch the settings file; the first one writes it at its end.
    EXPECT_FALSE(m_folder.ReadFile(L"KELDO.CFG"));
    Click(main, ids::kKeldo_cmdEnd);
    EXPECT_EQ(m_keldo->WaitForExit(), 0u);
}

// A code file dropped on the program's icon, "open with" or a shortcut: the
// program starts with the file's name and opens it as the open dialog would,
// without the dialog. A relative name counts from the folder it starts in.
TEST_F(KeldoE2E, CodeFileNamedOnTheCommandLineIsOpened) {
    std::filesystem::create_directory(m_folder.Path() / L"コード 置き場");
    m_folder.WriteFile(L"コード 置き場\\セーブ.kld",
                       ToCp932(L"#SFX_CODE_TEXT\r\n#対象ファイル=\"C:\\ゲーム\\セーブ01.SAV\"\r\n0100-FF\r\n#END_CODE_TEXT\r\n"));
    m_folder.WriteFile(L"KELDO.CFG", "#LastPath_Load:FALSE\r\n#LastPath:\r\n#OnLoad_FileOpen:TRUE\r\n");
    {
        Keldo keldo(m_folder.Exe(), L"\"コード 置き場\\セーブ.kld\"");
        const HWND edit = keldo.WaitForForm(ids::kFormFileEdit);
        ASSERT_TRUE(edit) << "the save-file window did not come up";
        EXPECT_EQ(TextOf(::GetDlgItem(edit, ids::kFile_lblSavFileName)), L"セーブ01.SAV");
        EXPECT_TRUE(keldo.Dialogs().empty()) << "no open dialog, although the option asks for one at start";
        EXPECT_EQ(keldo.WaitForForm(ids::kFormKeldo, 0ms), nullptr) << "the main window is hidden";
        Click(edit, ids::kFile_cmdBackMain);
        const HWND main = keldo.WaitForForm(ids::kFormKeldo);
        ASSERT_TRUE(main);
        EXPECT_TRUE(keldo.Dialogs().empty()) << "going back opens nothing";
        Click(main, ids::kKeldo_cmdEnd);
        EXPECT_EQ(keldo.WaitForExit(), 0u);
    }
    {
        // The same message as for a name typed into the dialog; the main window stays.
        Keldo keldo(m_folder.Exe(), L"\"" + (m_folder.Path() / L"ない.kld").wstring() + L"\"");
        const auto box = keldo.WaitForMessageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, L"ファイルが存在しません");
        EXPECT_EQ(box->title, L"読み込みエラー");
        const HWND main = keldo.WaitForForm(ids::kFormKeldo, 0ms);
        EXPECT_EQ(::GetWindow(box->window, GW_OWNER), main);
        AnswerMessageBox(box->window);
        ASSERT_TRUE(WaitUntil([&] { return keldo.Dialogs().empty(); }, kPatience));
        EXPECT_TRUE(main && ::IsWindowVisible(main));
        Click(main, ids::kKeldo_cmdEnd);
        EXPECT_EQ(keldo.WaitForExit(), 0u);
    }
}

struct OpenCase {
    const char* name;
    const char* content;  // nullptr: the file does not exist
    const wchar_t* text;
    const wchar_t* title;
};

// Test names show the case's name.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpeningCodeFiles : public KeldoE2E, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpeningCodeFiles, ReportsWhatIsWrongWithTheFile) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    if (GetParam().content) m_folder.WriteFile(L"コード.txt", GetParam().content);
    OpenCodeFile(main, (m_folder.Path() / L"コード.txt").wstring());
    const auto box = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, GetParam().text);
    EXPECT_EQ(box->title, GetParam().title);
    EXPECT_EQ(::GetWindow(box->window, GW_OWNER), main) << "the box belongs to the window the user is in";
    AnswerMessageBox(box->window);
    ASSERT_TRUE(WaitUntil([&] { return m_keldo->Dialogs().empty(); }, kPatience));
    EXPECT_TRUE(::IsWindowVisible(main)) << "the main window stays";
    EXPECT_TRUE(m_keldo->Running());
    // The keyboard works at once: the window is active, a control of it has
    // the focus, and Alt+F opens the file menu.
    EXPECT_TRUE(WaitUntil([&] { return InputState(main).hwndActive == main; }, kPatience)) << "the main window is active";
    // The open button had the focus when the user pressed it; it has it again.
    EXPECT_TRUE(WaitUntil([&] { return InputState(main).hwndFocus == ::GetDlgItem(main, ids::kKeldo_cmdCodeOpen); }, kPatience))
        << "the focus is back on the control that had it";
    PressKeys({VK_MENU, 'F'});
    EXPECT_TRUE(WaitUntil([&] { return (InputState(main).flags & GUI_INMENUMODE) != 0; }, kPatience)) << "no file menu";
    PressKeys({VK_ESCAPE});
    PressKeys({VK_ESCAPE});
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpeningCodeFiles,
    testing::Values(OpenCase{"CommentsOnly", "' a comment\r\n// another\r\n\r\n; and more\r\n",
                             L"コードファイルではありません", L"形式エラー"},
                    OpenCase{"Empty", "", L"コードファイルではありません", L"形式エラー"},
                    OpenCase{"Broken", "MZ\x90\x01\x03\x02\xff\xff\r\n", L"コードファイルではありません", L"形式エラー"},
                    OpenCase{"BadTarget", "#KELDO_FILE:\r\n#TARGET:DISK\r\n#FILE:A.SAV\r\n#CODE_START:\r\n0100-FF\r\n"
                             "#CODE_END:\r\n",
                             L"コードファイルではありません", L"形式エラー"},
                    OpenCase{"NoData", "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:A.SAV\r\n#CODE_START:\r\n#CODE_END:\r\n",
                             L"改造コードが設定されていません", L"コードファイルエラー"},
                    OpenCase{"NoName", "#KELDO_FILE:\r\n#TARGET:FILE\r\n#CODE_START:\r\n0100-FF\r\n#CODE_END:\r\n",
                             L"ファイル名が設定されていません", L"コードファイルエラー"},
                    OpenCase{"NoEndLine", "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:A.SAV\r\n#CODE_START:\r\n0100-FF\r\n",
                             L"不明なエラーが発生しました\r\nエラー番号 9", L"不明なエラー"},
                    OpenCase{"Missing", nullptr, L"ファイルが存在しません", L"読み込みエラー"},
                    OpenCase{"ForWindows9xOnly",
                             "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:A.SAV\r\n#OS_TYPE:WIN9X\r\n#CODE_START:\r\n"
                             "0100-FF\r\n#CODE_END:\r\n",
                             L"このコードファイルは、Ｗｉｎ９５／９８専用です", L"コードファイルエラー"}));

struct RewriteCase {
    const char* name;
    std::wstring content;  // written in CP932
    int formId;
    const wchar_t* caption;
    int labelId;
    const wchar_t* label;
    int backId;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class RewriteWindows : public KeldoE2E, public testing::WithParamInterface<RewriteCase> {};

// An accepted code file hides the main window and shows its rewrite window;
// going back shows the main window and destroys the rewrite window, so the
// next file gets a fresh one.
TEST_P(RewriteWindows, OpenAndGoBackToTheMainWindow) {
    const RewriteCase& c = GetParam();
    const HWND main = Start();
    ASSERT_TRUE(main);
    m_folder.WriteFile(L"コード.kld", ToCp932(c.content));
    HWND previous = nullptr;
    for (int round = 0; round < 2; ++round) {
        OpenCodeFile(main, (m_folder.Path() / L"コード.kld").wstring());
        const HWND window = m_keldo->WaitForForm(c.formId);
        ASSERT_TRUE(window) << "round " << round;
        EXPECT_NE(window, previous) << "a window that went back is not reused";
        EXPECT_EQ(TextOf(window), c.caption);
        EXPECT_EQ(TextOf(::GetDlgItem(window, c.labelId)), c.label);
        EXPECT_FALSE(::IsWindowVisible(main)) << "one window at a time";
        // The focused button is the one Enter presses.
        ASSERT_TRUE(WaitUntil([&] { return ::IsChild(window, InputState(window).hwndFocus); }, kPatience));
        const HWND focus = InputState(window).hwndFocus;
        if (::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            EXPECT_EQ(::GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        }
        Click(window, c.backId);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(main) && !::IsWindow(window); }, kPatience));
        previous = window;
    }
    EXPECT_TRUE(m_keldo->Running());
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RewriteWindows,
    testing::Values(RewriteCase{"SaveFile",
                                L"#SFX_CODE_TEXT\r\n#対象ファイル=\"C:\\ゲーム\\セーブ01.SAV\"\r\n0100-FF\r\n#END_CODE_TEXT\r\n",
                                ids::kFormFileEdit, L"BinaryFileEdit", ids::kFile_lblSavFileName, L"セーブ01.SAV",
                                ids::kFile_cmdBackMain},
                    RewriteCase{"Memory",
                                L"#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:ゲーム.exe\r\n#CODE_START:\r\n"
                                L"HP:0041A2C0-L9999\r\n#CODE_END:\r\n#REFRESH_RATE:2.5\r\n",
                                ids::kFormMemEdit, L"MemoryEdit", ids::kMem_lblProcessName, L"ゲーム.exe",
                                ids::kMem_cmdBackMain},
                    RewriteCase{"Registry",
                                L"#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\ゲーム\r\n"
                                L"#CODE_START:\r\nPath-C:\\Games\r\n#CODE_END:\r\n",
                                ids::kFormRegEdit, L"RegistryEdit", ids::kReg_lblRegistryKey,
                                L"HKEY_CURRENT_USER\\Software\\ゲーム", ids::kReg_cmdBackMain}));

// The save file's place comes from the game's install folder in the registry:
// the full path is shown and cannot be changed.
TEST_F(KeldoE2E, InstallFolderFromTheRegistryFixesTheSaveFilesPath) {
    const std::wstring subkey = L"Software\\KeldoE2E-" + std::to_wstring(::GetCurrentProcessId());
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring exe = L"C:\\ゲーム\\GAME.EXE";
    ::RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                     static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);

    const HWND main = Start();
    ASSERT_TRUE(main);
    m_folder.WriteFile(L"コード.kld", ToCp932(L"#KELDO_FILE:\r\n#TARGET:FILE\r\n#REGKEY_INSTALL_PATH:HKEY_CURRENT_USER\\" +
                                                subkey + L"\r\n#REGDATA_INSTALL_PATH:Path\r\n#SAVE_DIR:Save\r\n"
                                                L"#FILE:DATA01.SAV\r\n#CODE_START:\r\n0100-FF\r\n#CODE_END:\r\n"));
    OpenCodeFile(main, (m_folder.Path() / L"コード.kld").wstring());
    const HWND window = m_keldo->WaitForForm(ids::kFormFileEdit);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, subkey.c_str());
    ASSERT_TRUE(window);
    const HWND path = ::GetDlgItem(window, ids::kFile_txtSavFilePath);
    EXPECT_EQ(TextOf(path), L"C:\\ゲーム\\Save\\DATA01.SAV");
    EXPECT_FALSE(::IsWindowEnabled(path));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(window, ids::kFile_cmdCodeSearch)));
    EXPECT_EQ(TextOf(::GetDlgItem(window, ids::kFile_lblSavFileName)), L"DATA01.SAV");
}

TEST_F(KeldoE2E, EndButtonOfARewriteWindowSavesTheSettings) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    m_folder.WriteFile(L"コード.kld", "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\Game\r\n"
                                         "#CODE_START:\r\nPath-C:\\Games\r\n#CODE_END:\r\n");
    OpenCodeFile(main, (m_folder.Path() / L"コード.kld").wstring());
    const HWND window = m_keldo->WaitForForm(ids::kFormRegEdit);
    ASSERT_TRUE(window);
    Click(window, ids::kReg_cmdEnd);
    EXPECT_EQ(m_keldo->WaitForExit(), 0u);
    EXPECT_EQ(m_folder.ReadFile(L"KELDO.CFG"), DefaultSettings());
}

TEST_F(KeldoE2E, VersionBoxShowsTheVersion) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    Command(main, ids::kKeldo_mnuVersion);
    const auto box = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, L"KELDO");
    EXPECT_EQ(box->text, L"Version " + std::to_wstring(KELDO_VERSION_MAJOR) + L"." +
                             std::to_wstring(KELDO_VERSION_MINOR) + std::to_wstring(KELDO_VERSION_REVISION));
    EXPECT_EQ(::GetDlgItem(box->window, IDCANCEL), nullptr) << "an OK button only";
    AnswerMessageBox(box->window);
}

TEST_F(KeldoE2E, HelpWithoutTheHelpFolderSaysSo) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    Command(main, ids::kKeldo_mnuHtml);
    const auto box = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text.rfind(L"ヘルプファイルが開けません\r\n", 0), 0u);
    EXPECT_EQ(box->title, L"読み込みエラー");
    AnswerMessageBox(box->window);
}

// The programs Wine's opener of web pages tries, in order, for the test's
// prefix; the value as it was comes back when the object goes.
class WineBrowsers {
public:
    explicit WineBrowsers(const std::wstring& browsers) {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &m_key, nullptr);
        wchar_t was[512] = {};
        DWORD bytes = sizeof was - sizeof(wchar_t);
        m_had = ::RegQueryValueExW(m_key, L"Browsers", nullptr, nullptr, reinterpret_cast<BYTE*>(was), &bytes) ==
                ERROR_SUCCESS;
        m_was = was;
        Set(browsers);
    }
    ~WineBrowsers() {
        if (m_had) Set(m_was);
        else ::RegDeleteValueW(m_key, L"Browsers");
        ::RegCloseKey(m_key);
    }

private:
    void Set(const std::wstring& value) {
        ::RegSetValueExW(m_key, L"Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    HKEY m_key = nullptr;
    bool m_had = false;
    std::wstring m_was;
};

// The help document opens through the shell's association of web pages, which
// the program's Wine prefix must have (a fresh one included): no refusal, and
// the program goes on with the next event.
TEST_F(KeldoE2E, HelpOpensThroughTheShellWhenTheDocumentIsThere) {
    std::filesystem::copy(BuildFolder() / L"Htm_help", m_folder.Path() / L"Htm_help",
                          std::filesystem::copy_options::recursive);
    const WineBrowsers browsers(L"true");  // a browser that takes the page and is done
    const HWND main = Start();
    ASSERT_TRUE(main);
    Command(main, ids::kKeldo_mnuHtml);
    // Handled in order: a refusal of the help would be the first box.
    Command(main, ids::kKeldo_mnuVersion);
    const auto box = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, L"Version 1.31");
    AnswerMessageBox(box->window);
}

// With nothing to open the page, the box says where it is.
TEST_F(KeldoE2E, HelpWithNoBrowserSaysWhereThePageIs) {
    std::filesystem::copy(BuildFolder() / L"Htm_help", m_folder.Path() / L"Htm_help",
                          std::filesystem::copy_options::recursive);
    const WineBrowsers browsers(L"keldo-no-such-browser");
    const HWND main = Start();
    ASSERT_TRUE(main);
    Command(main, ids::kKeldo_mnuHtml);
    const auto box = m_keldo->WaitForMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text.rfind(L"ヘルプファイルが開けません\r\nヘルプは次のファイルです。ブラウザで開いて下さい\r\n", 0), 0u);
    EXPECT_NE(box->text.find(L"\\Htm_help\\index.htm"), std::wstring::npos) << box->text.size();
    EXPECT_EQ(box->title, L"読み込みエラー");
    AnswerMessageBox(box->window);
}

struct EndCase {
    const char* name;
    void (*end)(HWND main);
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class Ending : public KeldoE2E, public testing::WithParamInterface<EndCase> {};

TEST_P(Ending, WritesTheSettingsFileAndExits) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    GetParam().end(main);
    EXPECT_EQ(m_keldo->WaitForExit(), 0u);
    EXPECT_EQ(m_folder.ReadFile(L"KELDO.CFG"), DefaultSettings());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Ending,
    testing::Values(EndCase{"EndButton", [](HWND main) { Click(main, ids::kKeldo_cmdEnd); }},
                    EndCase{"EndMenu", [](HWND main) { Command(main, ids::kKeldo_mnuEnd); }},
                    EndCase{"CloseBox", [](HWND main) { CloseBox(main); }}));

TEST_F(KeldoE2E, OptionMenusToggleTheirCheckMarksAndAreSavedAtExit) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    Command(main, ids::kKeldo_mnuSaveDir);
    Command(main, ids::kKeldo_mnuFileBackup);
    Command(main, ids::kKeldo_mnuFileBackup);
    Command(main, ids::kKeldo_mnuFileBackup);
    std::map<int, bool> checked;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const MenuEntry& e : m_keldo->ReadMenu(main)) checked[e.id] = e.checked;
            return checked[ids::kKeldo_mnuSaveDir] && checked[ids::kKeldo_mnuFileBackup];
        },
        kPatience));
    EXPECT_FALSE(checked[ids::kKeldo_mnuLoadOption]);
    Click(main, ids::kKeldo_cmdEnd);
    EXPECT_EQ(m_keldo->WaitForExit(), 0u);
    EXPECT_EQ(m_folder.ReadFile(L"KELDO.CFG"), "#LastPath_Load:TRUE\r\n#LastPath:" + FolderBytes() +
                                                   "\r\n#OnLoad_FileOpen:FALSE\r\n#Auto_FileBackup:TRUE");
}

TEST_F(KeldoE2E, OpenAtStartUpShowsTheOpenDialogOnce) {
    m_folder.WriteFile(L"KELDO.CFG", "#LastPath_Load:FALSE\r\n#LastPath:" + FolderBytes() +
                                         "\r\n#OnLoad_FileOpen:TRUE\r\n#Auto_FileBackup:FALSE");
    const HWND main = Start();
    ASSERT_TRUE(main);
    const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの選択");
    ASSERT_TRUE(dialog) << "no open dialog at start-up";
    CancelFileDialog(dialog);
    ASSERT_TRUE(WaitUntil([&] { return m_keldo->Dialogs().empty(); }, kPatience));
    // Coming back to the window (the dialog closing activates it) opens nothing
    // more: a menu command posted now is handled after that activation.
    Command(main, ids::kKeldo_mnuSaveDir);
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const MenuEntry& e : m_keldo->ReadMenu(main))
                if (e.id == ids::kKeldo_mnuSaveDir) return e.checked;
            return false;
        },
        kPatience));
    EXPECT_TRUE(m_keldo->Dialogs().empty());
    EXPECT_TRUE(::IsWindowVisible(main));
    bool loadOptionChecked = false;
    for (const MenuEntry& e : m_keldo->ReadMenu(main))
        if (e.id == ids::kKeldo_mnuLoadOption) loadOptionChecked = e.checked;
    EXPECT_TRUE(loadOptionChecked);
}

// The button that has the focus when the window opens takes Enter at once.
TEST_F(KeldoE2E, EnterRightAfterStartOpensTheOpenDialog) {
    const HWND main = Start();
    ASSERT_TRUE(main);
    ASSERT_TRUE(WaitUntil([&] { return InputState(main).hwndFocus == ::GetDlgItem(main, ids::kKeldo_cmdCodeOpen); }, kPatience));
    PressKeys({VK_RETURN});
    const HWND dialog = m_keldo->WaitForDialog(L"コードファイルの選択");
    ASSERT_TRUE(dialog) << "Enter did not press the focused button";
    CancelFileDialog(dialog);
}

}  // namespace
}  // namespace keldo::e2e
