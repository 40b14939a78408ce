#include "ui/win32/Win32Text.h"

#include <algorithm>

namespace keldo::ui::win32 {

std::wstring WindowText(HWND hwnd) {
    const int n = ::GetWindowTextLengthW(hwnd);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

// Characters (code points) <-> UTF-16 units, for selections.
int UnitsForChars(const std::wstring& s, int chars) {
    int units = 0;
    for (int c = 0; c < chars && units < static_cast<int>(s.size()); ++c) {
        const bool pair = IS_HIGH_SURROGATE(s[units]) && units + 1 < static_cast<int>(s.size()) &&
                          IS_LOW_SURROGATE(s[units + 1]);
        units += pair ? 2 : 1;
    }
    return units;
}

int CharsForUnits(const std::wstring& s, int units) {
    int chars = 0;
    for (int u = 0; u < units && u < static_cast<int>(s.size()); ++chars) {
        const bool pair =
            IS_HIGH_SURROGATE(s[u]) && u + 1 < static_cast<int>(s.size()) && IS_LOW_SURROGATE(s[u + 1]);
        u += pair ? 2 : 1;
    }
    return chars;
}

}  // namespace keldo::ui::win32
