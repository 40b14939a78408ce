#include "ui/win32/Win32Ui.h"

#include <commctrl.h>

#include <set>

#include "base/KeldoError.h"
#include "platform/win32/Wide.h"
#include "resources/ResourceIds.h"
#include "resources/Strings.h"
#include "ui/Messages.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32Fonts.h"
#include "ui/win32/Win32Form.h"

namespace keldo::ui::win32 {

struct Win32Toolkit::Impl {
    Win32Dialogs dialogs;
    std::set<Win32Form*> forms;
    FontCache fonts;
};

Win32Toolkit::Win32Toolkit() : m_impl(std::make_unique<Impl>()), m_instance(::GetModuleHandleW(nullptr)) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&icc);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowBase<Win32Form>::WndProc;
    wc.hInstance = m_instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The program's own icon, at the sizes of the title bar and the task bar.
    auto icon = [this](int metricX, int metricY) {
        return static_cast<HICON>(::LoadImageW(m_instance, MAKEINTRESOURCEW(KELDO_ICON), IMAGE_ICON,
                                               ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY), LR_SHARED));
    };
    wc.hIcon = icon(SM_CXICON, SM_CYICON);
    wc.hIconSm = icon(SM_CXSMICON, SM_CYSMICON);
    if (!wc.hIcon) wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);  // an exe built without our resources
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    ::RegisterClassExW(&wc);  // fails harmlessly when a second toolkit registers it again
}

Win32Toolkit::~Win32Toolkit() = default;

std::unique_ptr<Form> Win32Toolkit::CreateForm(int id, int clientWidthTwips, int clientHeightTwips) {
    return std::make_unique<Win32Form>(*this, id, clientWidthTwips, clientHeightTwips);
}

Dialogs& Win32Toolkit::CommonDialogs() { return m_impl->dialogs; }

void Win32Toolkit::EndProgram() { throw ProgramEnded{}; }

long long Win32Toolkit::NowMilliseconds() { return static_cast<long long>(::GetTickCount64()); }

void Win32Toolkit::Register(Win32Form* form) { m_impl->forms.insert(form); }
void Win32Toolkit::Unregister(Win32Form* form) { m_impl->forms.erase(form); }

bool Win32Toolkit::TranslateForForm(MSG& msg) {
    // Tab, the arrow keys within option groups, Enter and Space on buttons:
    // the dialog manager's keyboard handling for the program's forms.
    const HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (!root) return false;
    for (Win32Form* form : m_impl->forms) {
        if (form->Hwnd() != root) continue;
        // Enter presses the button that has the focus, as in a dialog, whether
        // or not the dialog manager still counts it as the default one.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && form->PressFocusedButton()) return true;
        return ::IsDialogMessageW(root, &msg) != FALSE;
    }
    return false;
}

int Win32Toolkit::Run(const std::function<void()>& afterEach) {
    MSG msg{};
    while (!m_ended) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (!TranslateForForm(msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (afterEach && !m_ended) afterEach();
    }
    return m_exitCode;
}

void Win32Toolkit::DoEvents() {
    MSG msg{};
    while (!m_ended && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave it for the main loop.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (!TranslateForForm(msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

void Win32Toolkit::Raise(const std::function<void()>& handler, Form* owner) noexcept {
    if (!handler || m_ended) return;
    struct Depth {
        int& n;
        explicit Depth(int& d) : n(d) { ++n; }
        ~Depth() { --n; }
    };
    int exitCode = -1;
    {
        Depth depth(m_depth);
        try {
            // Every handler reports its own errors; the guard reports what none expected.
            RunGuarded(m_impl->dialogs, owner, handler);
        } catch (const ProgramEnded& e) {
            exitCode = e.exitCode;
        } catch (...) {
            // The guard lets nothing else out.
        }
    }
    if (exitCode >= 0) Finish(exitCode);
}

void Win32Toolkit::Finish(int exitCode) noexcept {
    m_ended = true;
    m_exitCode = exitCode;
    // An outer handler is still on the stack (the end came from inside a
    // modal box or a wait): it must not go on, so the process ends right here.
    if (m_depth > 0) ::ExitProcess(static_cast<UINT>(exitCode));
    for (Win32Form* form : m_impl->forms) ::ShowWindow(form->Hwnd(), SW_HIDE);
    ::PostQuitMessage(exitCode);
}

HFONT Win32Toolkit::Font(const ui::Font& font, UINT dpi) { return m_impl->fonts.Get(font, dpi); }
FontCache& Win32Toolkit::Fonts() { return m_impl->fonts; }

void ReportUnexpectedError(const std::exception_ptr& error) noexcept {
    try {
        const int number = UnexpectedErrorNumber(error);
        ::MessageBoxW(nullptr, keldo::win32::Widen(UnknownErrorText(number)).c_str(),
                      keldo::win32::Widen(LoadStr(1204)).c_str(),
                      MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
    } catch (...) {
    }
}

HWND WindowOf(Form& form) {
    auto* w = dynamic_cast<Win32Form*>(&form);
    return w ? w->Hwnd() : nullptr;
}

}  // namespace keldo::ui::win32
