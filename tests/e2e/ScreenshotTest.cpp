// The README's screenshots: each window as a user first meets it, taken from
// the screen of the real program. Not part of the test run (DISABLED_);
// scripts/screenshots runs it with KELDO_SCREENSHOTS naming the folder for
// the bitmaps and turns them into the README's pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Driver.h"
#include "ui/ControlIds.h"

namespace keldo::e2e {
namespace {

using namespace std::chrono_literals;

// What the screen shows in the rectangle, as a 24-bit bottom-up .bmp file.
bool SaveScreenRect(const RECT& r, const std::filesystem::path& file) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    const bool copied = ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
    ::SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::vector<char> pixels(stride * static_cast<std::size_t>(height));
    const int rows = ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                                 reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (!copied || rows != height) return false;

    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;  // "BM"
    head.bfOffBits = sizeof head + sizeof info;
    head.bfSize = static_cast<DWORD>(head.bfOffBits + pixels.size());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return out.good();
}

RECT WindowRect(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// Waits until the window has painted everything, then saves it.
void Shoot(HWND window, const RECT& r, const std::filesystem::path& file) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    // Painting happens in the program's own thread; a message sent to the
    // window returns only once everything posted before it has been handled.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
    // The X server shows what Wine drew a moment later: the picture is kept
    // once three shots in a row agree.
    std::string last;
    int same = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!SaveScreenRect(r, file)) return false;
            std::ifstream in(file, std::ios::binary);
            std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            same = now == last ? same + 1 : 0;
            last = std::move(now);
            return same >= 2;
        },
        kPatience))
        << file;
}

TEST(Screenshots, DISABLED_ReadmeScreenshots) {
    wchar_t folderName[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"KELDO_SCREENSHOTS", folderName, MAX_PATH)) GTEST_SKIP() << "KELDO_SCREENSHOTS";
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    const std::filesystem::path folder = folderName;
    std::filesystem::create_directories(folder);

    ProgramFolder programFolder;
    std::filesystem::copy(BuildFolder() / L"Htm_help", programFolder.Path() / L"Htm_help",
                          std::filesystem::copy_options::recursive);
    Keldo keldo(programFolder.Exe());
    const HWND main = keldo.WaitForForm(ids::kFormKeldo);
    ASSERT_TRUE(main);
    Shoot(main, WindowRect(main), folder / L"main.bmp");

    Command(main, ids::kKeldo_mnuVersion);
    const auto box = keldo.WaitForMessageBox();
    ASSERT_TRUE(box);
    RECT both = WindowRect(main);
    const RECT boxRect = WindowRect(box->window);
    ::UnionRect(&both, &both, &boxRect);
    Shoot(box->window, both, folder / L"version.bmp");
    AnswerMessageBox(box->window);
    ASSERT_TRUE(WaitUntil([&] { return keldo.Dialogs().empty(); }, kPatience));

    struct Window {
        const wchar_t* picture;
        const wchar_t* code;
        int formId;
        int backId;
    };
    const Window windows[] = {
        {L"file-edit.bmp",
         L"#SFX_CODE_TEXT\r\n#対象ファイル=\"C:\\ゲーム\\セーブ01.SAV\"\r\n0100-FF\r\n#END_CODE_TEXT\r\n",
         ids::kFormFileEdit, ids::kFile_cmdBackMain},
        {L"mem-edit.bmp",
         L"#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:ゲーム.exe\r\n#CODE_START:\r\nHP:0041A2C0-L9999\r\n#CODE_END:\r\n",
         ids::kFormMemEdit, ids::kMem_cmdBackMain},
        {L"reg-edit.bmp",
         L"#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\ゲーム\r\n"
         L"#CODE_START:\r\nPath-C:\\Games\r\n#CODE_END:\r\n",
         ids::kFormRegEdit, ids::kReg_cmdBackMain},
    };
    for (const Window& w : windows) {
        programFolder.WriteFile(L"コード.kld", ToCp932(w.code));
        Click(main, ids::kKeldo_cmdCodeOpen);
        const HWND dialog = keldo.WaitForDialog(L"コードファイルの選択");
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(AnswerFileDialog(dialog, (programFolder.Path() / L"コード.kld").wstring()));
        const HWND window = keldo.WaitForForm(w.formId);
        ASSERT_TRUE(window);
        Shoot(window, WindowRect(window), folder / w.picture);
        Click(window, w.backId);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(main) && !::IsWindow(window); }, kPatience));
    }

    // The authoring window of each kind, filled in as a user would before saving.
    struct Authoring {
        const wchar_t* picture;
        std::vector<std::pair<int, const wchar_t*>> fields;
    };
    const Authoring kinds[] = {
        {L"code-edit-file.bmp",
         {{1, L"SAVE01.DAT"}, {2, L"0100-FF\r\n0104-L999999\r\n0200>020F-00"}, {5, L"HKEY_CURRENT_USER\\Software\\ゲーム"},
          {6, L"InstallPath"}, {7, L"save"}, {8, L"1FF0-2"}, {9, L"24/03/04 05:06"}}},
        {L"code-edit-mem.bmp", {{1, L"ゲーム.exe"}, {2, L"0041A2C0-L9999\r\n0041A2C4-63"}, {3, L"2"}, {4, L"5"}}},
        {L"code-edit-reg.bmp", {{1, L"HKEY_CURRENT_USER\\Software\\ゲーム"}, {2, L"Level-99\r\nName-$勇者"}}},
    };
    for (int kind = 0; kind < 3; ++kind) {
        Command(main, ids::kKeldo_mnuCodeEdit0 + kind);
        const HWND window = keldo.WaitForForm(ids::kFormCodeEdit);
        ASSERT_TRUE(window);
        for (const auto& [index, text] : kinds[kind].fields) {
            DWORD_PTR ignored = 0;
            ::SendMessageTimeoutW(::GetDlgItem(window, ids::kCode_txtFields0 + index), WM_SETTEXT, 0,
                                  reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, &ignored);
        }
        Shoot(window, WindowRect(window), folder / kinds[kind].picture);
        Click(window, ids::kCode_cmdBackMain);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(main) && !::IsWindow(window); }, kPatience));
    }
}

// The menu bar and the open file menu, as pictures: tests/e2e/menus-any-locale.sh
// takes them in a Japanese prefix and in one without Japanese settings, and
// they must be the same. Not part of the test run by itself (DISABLED_).
TEST(MenuPictures, DISABLED_MenuBarAndFileMenu) {
    wchar_t folderName[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"KELDO_SCREENSHOTS", folderName, MAX_PATH)) GTEST_SKIP() << "KELDO_SCREENSHOTS";
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    const std::filesystem::path folder = folderName;
    std::filesystem::create_directories(folder);

    ProgramFolder programFolder;
    Keldo keldo(programFolder.Exe());
    const HWND main = keldo.WaitForForm(ids::kFormKeldo);
    ASSERT_TRUE(main);
    // The whole window for a look; the menu bar alone (between the frame's
    // caption and the client area) for the comparison: the caption's font is
    // the system's and differs between the two prefixes.
    Shoot(main, WindowRect(main), folder / L"main-window.bmp");
    WINDOWINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(::GetWindowInfo(main, &info));
    const int barHeight = ::GetSystemMetrics(SM_CYMENU);
    const RECT bar{info.rcClient.left, info.rcClient.top - barHeight, info.rcClient.right, info.rcClient.top};
    Shoot(main, bar, folder / L"menu-bar.bmp");

    ASSERT_TRUE(WaitUntil([&] { return InputState(main).hwndActive == main; }, kPatience));
    PressKeys({VK_MENU, 'F'});
    HWND popup = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            popup = ::FindWindowW(L"#32768", nullptr);
            return popup && ::IsWindowVisible(popup);
        },
        kPatience))
        << "Alt+F opens no file menu";
    RECT both = bar;
    const RECT popupRect = WindowRect(popup);
    ::UnionRect(&both, &both, &popupRect);
    Shoot(popup, both, folder / L"file-menu.bmp");
    // The program ends with the test (the driver's Keldo): nothing of it is looked at now.
}

}  // namespace
}  // namespace keldo::e2e
