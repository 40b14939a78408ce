// A window's text, and selections counted in characters while the edit
// control counts UTF-16 units.
#pragma once
#include <windows.h>

#include <string>

namespace keldo::ui::win32 {

std::wstring WindowText(HWND hwnd);

// Characters (code points) <-> UTF-16 units, for selections.
int UnitsForChars(const std::wstring& s, int chars);
int CharsForUnits(const std::wstring& s, int units);

}  // namespace keldo::ui::win32
