// Where things go on the screen: the program's layouts are in twips, the
// windows in pixels of the monitor's DPI.
#pragma once
#include <windows.h>

namespace keldo::ui::win32 {

inline constexpr int kTwipsPerInch = 1440;

// The DPI of the window's monitor (the screen's when the system cannot say).
UINT WindowDpi(HWND hwnd);

int TwipsToPixels(int twips, UINT dpi);

// The window rectangle whose client area is the given size, for this DPI.
RECT WindowRectFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, bool menu, UINT dpi);

}  // namespace keldo::ui::win32
