// Every caption of every window reads whole: each label, button, option
// button and frame of the real forms (and the time stamp box, with a time
// stamp in it) is measured in the font it was given against the room its
// control leaves for text, at 96 and at 144 DPI, with the fonts this system
// has. A caption cut at its end or at its foot (underscores, descenders) fails.
// Needs an X display under Wine; without one every test here is skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "app/Program.h"
#include "platform/Services.h"
#include "support/Services.h"
#include "platform/win32/Wide.h"
#include "ui/ControlIds.h"
#include "ui/win32/Win32Ui.h"

namespace keldo {
namespace {

using ui::win32::WindowOf;
using win32::Narrow;

bool HaveDisplay() { return ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

// The program's own system, but the single-instance lock: the test process
// keeps it free for the tests that try it.
class NoLockSystem : public platform::ForwardingSystem {
public:
    NoLockSystem() : ForwardingSystem(test::RealServices().system) {}
    bool AcquireSingleInstance() override { return true; }
};

std::wstring ClassOf(HWND window) {
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    return name;
}

std::wstring TextOf(HWND window) {
    const int n = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), n + 1)));
    return text;
}

// What one control's text needs and has, in pixels.
struct Measure {
    int width = 0, height = 0;  // the text in the control's font
    int room = 0, roomHeight = 0;
    int fontHeight = 0;         // the font's character height
};

// The room a control leaves for its text: a push button's edges and focus
// frame, an option button's circle and the gap after it, a frame's corners,
// a text box's margins. Measured the way the controls draw their text.
std::optional<Measure> MeasureControl(HWND control, UINT dpi) {
    const std::wstring cls = ClassOf(control);
    const LONG style = ::GetWindowLongW(control, GWL_STYLE);
    const std::wstring text = TextOf(control);
    if (text.empty()) return std::nullopt;
    RECT client{};
    ::GetClientRect(control, &client);
    Measure m;
    m.room = client.right;
    m.roomHeight = client.bottom;
    UINT flags = DT_CALCRECT | DT_SINGLELINE;
    const HDC dc = ::GetDC(control);
    const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ old = ::SelectObject(dc, font);
    auto scaled = [dpi](int pixelsAt96) { return ::MulDiv(pixelsAt96, static_cast<int>(dpi), 96); };
    if (::lstrcmpiW(cls.c_str(), L"Static") == 0) {
        if (style & SS_ELLIPSISMASK) m.room = -1;  // a display label: data, cut visibly and tipped whole
    } else if (::lstrcmpiW(cls.c_str(), L"Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON: m.room -= 2 * scaled(3); break;
        case BS_AUTORADIOBUTTON:
        case BS_RADIOBUTTON: {
            INT digit = 0;
            ::GetCharWidth32W(dc, L'0', L'0', &digit);
            m.room -= scaled(12) + 1 + digit / 2;
            break;
        }
        case BS_GROUPBOX: m.room -= 2 * scaled(6); m.roomHeight = -1; break;
        default: break;
        }
    } else if (::lstrcmpiW(cls.c_str(), L"Edit") == 0) {
        const LRESULT margins = ::SendMessageW(control, EM_GETMARGINS, 0, 0);
        m.room -= LOWORD(margins) + HIWORD(margins);
        m.roomHeight = -1;  // a box shows its one line in the middle of its height
        flags |= DT_NOPREFIX;
    } else {
        m.room = -1;
    }
    RECT r{};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    m.width = r.right - r.left;
    m.height = tm.tmHeight;
    m.fontHeight = tm.tmHeight - tm.tmInternalLeading;
    if (m.room < 0) return std::nullopt;
    return m;
}

class CaptionsReadWhole : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
        m_program = std::make_unique<Program>(m_toolkit, test::ServicesWith{.system = &m_folderSystem});
        ASSERT_TRUE(m_program->Start());
    }
    void TearDown() override {
        m_program.reset();
    }
    // Lays the window out for the DPI as a move to a monitor of that DPI
    // does, then measures every shown control; returns what does not fit.
    std::vector<std::string> CutCaptions(ui::Form& form, const char* name, UINT dpi) {
        const HWND window = WindowOf(form);
        RECT r{};
        ::GetWindowRect(window, &r);
        ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
        std::vector<HWND> controls;
        ::EnumChildWindows(
            window,
            [](HWND child, LPARAM p) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(p)->push_back(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&controls));
        std::vector<std::string> cut;
        for (const HWND control : controls) {
            if (!(::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE)) continue;  // not shown for this kind
            const auto m = MeasureControl(control, dpi);
            if (!m) continue;
            ++m_measured;
            std::ostringstream problem;
            problem << name << " at " << dpi << " dpi, control " << ::GetDlgCtrlID(control) << " \""
                    << Narrow(TextOf(control)) << "\": ";
            if (m->width > m->room)
                cut.push_back(problem.str() + "needs " + std::to_string(m->width) + " px, has " + std::to_string(m->room));
            if (m->roomHeight >= 0 && m->height > m->roomHeight)
                cut.push_back(problem.str() + "a line of " + std::to_string(m->height) + " px in " +
                              std::to_string(m->roomHeight));
            // Made to fit, but not into something nobody can read.
            if (m->fontHeight < ::MulDiv(8, static_cast<int>(dpi), 96))
                cut.push_back(problem.str() + "a font of " + std::to_string(m->fontHeight) + " px");
        }
        return cut;
    }
    std::vector<std::string> AtBothDpis(ui::Form& form, const char* name) {
        std::vector<std::string> cut;
        for (const UINT dpi : {96u, 144u})
            for (std::string& c : CutCaptions(form, name, dpi)) cut.push_back(std::move(c));
        return cut;
    }

    NoLockSystem m_system;
    test::ScratchFolder m_folder{L"見出し"};
    test::ProgramFolderSystem m_folderSystem{m_system, win32::Narrow(m_folder.Path().wstring())};
    ui::win32::Win32Toolkit m_toolkit;
    std::unique_ptr<Program> m_program;
    int m_measured = 0;
};

TEST_F(CaptionsReadWhole, InTheMainAndTheRewriteWindows) {
    std::vector<std::string> cut = AtBothDpis(m_program->Keldo().Form(), "main");
    for (std::string& c : AtBothDpis(m_program->Window<frmFileEdit>().Form(), "BinaryFileEdit")) cut.push_back(c);
    for (std::string& c : AtBothDpis(m_program->Window<frmMemEdit>().Form(), "MemoryEdit")) cut.push_back(c);
    for (std::string& c : AtBothDpis(m_program->Window<frmRegEdit>().Form(), "RegistryEdit")) cut.push_back(c);
    EXPECT_EQ(cut, std::vector<std::string>{});
    EXPECT_GE(m_measured, 2 * (2 + 6 + 4 + 4)) << "every button and label was measured";
}

TEST_F(CaptionsReadWhole, InTheAuthoringWindowOfEachKind) {
    const char* kinds[] = {"SaveFile CodeEdit", "Memory CodeEdit", "Registry CodeEdit"};
    std::vector<std::string> cut;
    for (int kind = 0; kind < 3; ++kind) {
        m_program->SetCodeEditKind(static_cast<std::int16_t>(kind));
        auto& window = m_program->Window<frmCodeEdit>();
        // The time stamp as the save leaves it in its box.
        window.Fields(9).SetText("24/03/04 05:06");
        for (std::string& c : AtBothDpis(window.Form(), kinds[kind])) cut.push_back(c);
        m_program->BackToMain(frmCodeEdit::kFormId);
        m_program->CollectUnloaded();
    }
    EXPECT_EQ(cut, std::vector<std::string>{});
    // Per kind: labels, buttons, the target box; the time stamp box; the frame and its options.
    EXPECT_GE(m_measured, 2 * ((8 + 3 + 1 + 1) + (5 + 3 + 1 + 4) + (3 + 3 + 1)));
}

}  // namespace
}  // namespace keldo
