// The window-base template: ties an HWND to its C++ object. The object's
// address travels in CREATESTRUCT to WM_NCCREATE and lives in GWLP_USERDATA
// until WM_NCDESTROY, after which no message reaches the object any more. An
// object that goes first (its destructor destroys the window) lets go of the
// window before destroying it: the messages of the window's last moments
// (losing the focus and the activation, WM_DESTROY) must not reach an object
// that is half gone.
#pragma once
#include <windows.h>

namespace keldo::ui::win32 {

template <class Derived>
class WindowBase {
public:
    HWND Hwnd() const noexcept { return m_hwnd; }

    // The window procedure of the class; pass `this` (as Derived*) as the creation parameter of CreateWindowExW.
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
        Derived* self = nullptr;
        if (msg == WM_NCCREATE) {
            self = static_cast<Derived*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->m_hwnd = hwnd;
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        } else {
            self = reinterpret_cast<Derived*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (self == nullptr) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        if (msg == WM_NCDESTROY) {
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->m_hwnd = nullptr;
            return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        // The handlers catch what the program's code throws; this is the last
        // net for what the window code itself might throw (out of memory).
        try {
            return self->HandleMessage(msg, wParam, lParam);
        } catch (...) {
            return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    }

protected:
    WindowBase() = default;
    ~WindowBase() = default;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    // For the derived destructor: the window forgets the object, then goes.
    void DestroyOwnWindow() noexcept {
        const HWND hwnd = m_hwnd;
        if (!hwnd) return;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        m_hwnd = nullptr;
        ::DestroyWindow(hwnd);
    }

    HWND m_hwnd = nullptr;
};

}  // namespace keldo::ui::win32
