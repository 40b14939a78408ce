// The menu entries of a form, drawn by the form itself with the program's own
// font, as its buttons and labels are. The system's menu font follows the
// machine's settings: a Wine prefix without Japanese settings (the usual one
// for a game under Proton) gives one without Japanese glyphs, and the menu bar
// would read as boxes. Nothing of the system's settings is changed for it.
#include <algorithm>

#include "ui/win32/Win32Controls.h"
#include "ui/win32/Win32Form.h"

namespace keldo::ui::win32 {
namespace {

int Scaled(int pixelsAt96, UINT dpi) { return ::MulDiv(pixelsAt96, static_cast<int>(dpi), 96); }

// Room left of a popup entry's text for its check mark, and right of it.
constexpr int kCheckRoom = 22;
constexpr int kRightRoom = 24;
// A menu bar entry's text keeps this much from its neighbours on each side.
constexpr int kBarGap = 6;

// The character after the single "&" of a caption, 0 when it has none ("&&" is an "&").
wchar_t AccessKey(const std::wstring& caption) {
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != L'&') continue;
        if (caption[i + 1] != L'&') return caption[i + 1];
        ++i;
    }
    return 0;
}

wchar_t Upper(wchar_t c) {
    return static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(::CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c)))));
}

// A check mark drawn as two strokes in the text's colour, centred in `box`.
void DrawCheck(HDC dc, const RECT& box, COLORREF colour, UINT dpi) {
    const int size = Scaled(8, dpi);
    const int x = box.left + (box.right - box.left - size) / 2;
    const int y = box.top + (box.bottom - box.top - size) / 2;
    const HPEN pen = ::CreatePen(PS_SOLID, std::max(1, Scaled(2, dpi)), colour);
    const HGDIOBJ old = ::SelectObject(dc, pen);
    const POINT stroke[] = {{x, y + size / 2}, {x + size / 3, y + size - 1}, {x + size, y}};
    ::Polyline(dc, stroke, 3);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

}  // namespace

void Win32Form::MeasureMenuItem(MEASUREITEMSTRUCT& measure) {
    const auto* item = reinterpret_cast<const Win32MenuItem*>(measure.itemData);
    if (!item) return;
    const HDC dc = ::GetDC(m_hwnd);
    const HGDIOBJ old = ::SelectObject(dc, m_tk.Font(ui::Font{}, m_dpi));
    RECT text{};
    const std::wstring& caption = item->Text().empty() ? std::wstring(L" ") : item->Text();
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, DT_SINGLELINE | DT_CALCRECT);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hwnd, dc);
    const int width = text.right - text.left;
    if (item->OnBar()) {
        measure.itemWidth = static_cast<UINT>(width + 2 * Scaled(kBarGap, m_dpi));
        measure.itemHeight = static_cast<UINT>(tm.tmHeight + Scaled(4, m_dpi));
    } else {
        measure.itemWidth = static_cast<UINT>(Scaled(kCheckRoom, m_dpi) + width + Scaled(kRightRoom, m_dpi));
        measure.itemHeight = static_cast<UINT>(std::max<int>(tm.tmHeight + Scaled(6, m_dpi), Scaled(20, m_dpi)));
    }
}

void Win32Form::DrawMenuItem(const DRAWITEMSTRUCT& draw) {
    const auto* item = reinterpret_cast<const Win32MenuItem*>(draw.itemData);
    if (!item) return;
    const HDC dc = draw.hDC;
    const bool selected = (draw.itemState & (ODS_SELECTED | ODS_HOTLIGHT)) != 0;
    const bool grayed = (draw.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    BOOL flat = FALSE;
    ::SystemParametersInfoW(SPI_GETFLATMENU, 0, &flat, 0);
    const int back = selected ? COLOR_HIGHLIGHT : (item->OnBar() && flat ? COLOR_MENUBAR : COLOR_MENU);
    ::FillRect(dc, &draw.rcItem, ::GetSysColorBrush(back));

    const COLORREF colour = ::GetSysColor(grayed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = ::SetTextColor(dc, colour);
    const HGDIOBJ oldFont = ::SelectObject(dc, m_tk.Font(ui::Font{}, m_dpi));
    RECT text = draw.rcItem;
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;
    // Underlined access keys only while the keyboard is in use, as the system's menus do.
    if (draw.itemState & ODS_NOACCEL) format |= DT_HIDEPREFIX;
    if (item->OnBar()) {
        format |= DT_CENTER;
    } else {
        text.left += Scaled(kCheckRoom, m_dpi);
        if (draw.itemState & ODS_CHECKED) {
            RECT box = draw.rcItem;
            box.right = box.left + Scaled(kCheckRoom, m_dpi);
            DrawCheck(dc, box, colour, m_dpi);
        }
    }
    ::DrawTextW(dc, item->Text().c_str(), static_cast<int>(item->Text().size()), &text, format);
    ::SelectObject(dc, oldFont);
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
}

LRESULT Win32Form::MenuAccessKey(wchar_t key, HMENU menu) const {
    // The system leaves owner-drawn entries' access keys to their window.
    const wchar_t wanted = Upper(key);
    for (const auto& item : m_menuItems) {
        if (item->Container() != menu) continue;
        const wchar_t own = AccessKey(item->Text());
        if (own != 0 && Upper(own) == wanted) return MAKELRESULT(static_cast<WORD>(item->Position()), MNC_EXECUTE);
    }
    return 0;
}

}  // namespace keldo::ui::win32
