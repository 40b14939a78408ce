/*
 * Reads a window's text and converts selection positions between code points and UTF-16 units. A
 * well-formed surrogate pair counts as one character, and a lone surrogate counts as one too.
 */
#include "ui/win32/Win32Text.h"

#include <algorithm>

namespace keldo::ui::win32 {

std::wstring WindowText(HWND hwnd) {
    const int n = ::GetWindowTextLengthW(hwnd);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    // The buffer has room for n units plus the terminating null, and is then cut to the number of
    // units actually copied.
    const int got = ::GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

namespace {

// Whether a surrogate pair starts at unit i.
bool PairAt(const std::wstring& s, std::size_t i) {
    return i + 1 < s.size() && IS_HIGH_SURROGATE(s[i]) && IS_LOW_SURROGATE(s[i + 1]);
}

}  // namespace

// Characters (code points) <-> UTF-16 units, for selections.
int UnitsForChars(const std::wstring& s, int chars) {
    std::size_t units = 0;
    // For "a" followed by a pair, 2 chars give 3 units; counts past the end stop at the string's
    // length.
    for (int c = 0; c < chars && units < s.size(); ++c) units += PairAt(s, units) ? 2u : 1u;
    return static_cast<int>(units);
}

int CharsForUnits(const std::wstring& s, int units) {
    int chars = 0;
    const std::size_t end = static_cast<std::size_t>(std::max(units, 0));
    // An offset inside a pair counts the whole pair: for a pair then "a", 1 unit gives 1 char. A
    // negative offset gives 0.
    for (std::size_t u = 0; u < end && u < s.size(); ++chars) u += PairAt(s, u) ? 2u : 1u;
    return chars;
}

}  // namespace keldo::ui::win32
