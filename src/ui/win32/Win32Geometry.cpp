/*
 * Converts the program's twip layouts to pixels at a window's DPI and sizes windows around a
 * client area. The per-monitor functions are looked up in user32 at run time, and the system-wide
 * calls are used when a lookup finds nothing or the call fails.
 */
#include "ui/win32/Win32Geometry.h"

namespace keldo::ui::win32 {

UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once per process, because it is a function-local static; null when user32 does not
    // export it.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && hwnd) {
        const UINT dpi = getDpiForWindow(hwnd);
        if (dpi) return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // A failed screen query, giving 0 or less, falls back to 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// MulDiv rounds to the nearest pixel: 1440 twips at 144 DPI gives 144 pixels.
int TwipsToPixels(int twips, UINT dpi) { return ::MulDiv(twips, static_cast<int>(dpi), kTwipsPerInch); }

// The window rectangle whose client area is the given size, for this DPI.
RECT WindowRectFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, bool menu, UINT dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    // When the DPI-aware call is missing or fails, the frame is measured at the system DPI
    // instead.
    if (!adjustForDpi || !adjustForDpi(&r, style, menu, exStyle, dpi)) ::AdjustWindowRectEx(&r, style, menu, exStyle);
    return r;
}

}  // namespace keldo::ui::win32
