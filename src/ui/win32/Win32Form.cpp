#include "ui/win32/Win32Form.h"

#include <algorithm>

#include "base/KeldoError.h"
#include "ui/win32/Win32Controls.h"
#include "ui/win32/Win32Fonts.h"
#include "ui/win32/Win32Geometry.h"
#include "ui/win32/Win32Text.h"

namespace keldo::ui::win32 {

namespace {

// The form's own subclass of each of its controls.
constexpr UINT_PTR kChildSubclass = 2;

// The height of a line of text in the font: ascent and descent, underscores included.
int LineHeight(HDC dc, HFONT font) {
    const HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    return tm.tmHeight;
}

}  // namespace

Win32Form::Win32Form(Win32Toolkit& tk, int id, int clientWidthTwips, int clientHeightTwips)
    : m_tk(tk), m_id(id), m_clientWidth(clientWidthTwips), m_clientHeight(clientHeightTwips),
      m_white(::CreateSolidBrush(RGB(255, 255, 255))) {
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    constexpr DWORD exStyle = WS_EX_CONTROLPARENT;
    // Made at its size for the screen's DPI: a window that is not moved or
    // resized before it shows costs nothing more to lay out.
    m_dpi = WindowDpi(nullptr);
    const RECT r = WindowRectFor(TwipsToPixels(m_clientWidth, m_dpi), TwipsToPixels(m_clientHeight, m_dpi), style,
                                 exStyle, false, m_dpi);
    ::CreateWindowExW(exStyle, kFormClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                      r.bottom - r.top, nullptr, nullptr, tk.Instance(), this);
    if (!m_hwnd) throw KeldoError(kErrOutOfMemory, "cannot create a window");
    ::SetPropW(m_hwnd, kFormIdProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(id)));
    // A monitor of its own DPI (per-monitor awareness) wants other sizes.
    const UINT dpi = WindowDpi(m_hwnd);
    if (dpi != m_dpi) {
        m_dpi = dpi;
        FitClientArea();
    }
    m_tk.Register(this);
}

Win32Form::~Win32Form() {
    m_tk.Unregister(this);
    m_timers.clear();
    if (m_hwnd) ::RemovePropW(m_hwnd, kFormIdProperty);
    DestroyOwnWindow();
}

HWND Win32Form::CreateChild(ChildWindow& child, const wchar_t* cls, DWORD style, DWORD exStyle, TextFit fit) {
    const Rect r = child.m_rect;
    child.m_fit = fit;
    child.m_hwnd = ::CreateWindowExW(exStyle, cls, L"", WS_CHILD | WS_VISIBLE | style, TwipsToPixels(r.left, m_dpi),
                                     TwipsToPixels(r.top, m_dpi), TwipsToPixels(r.width, m_dpi),
                                     TwipsToPixels(r.height, m_dpi), m_hwnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(child.m_id)), m_tk.Instance(), nullptr);
    if (!child.m_hwnd) throw KeldoError(kErrOutOfMemory, "cannot create a control");
    ::SetWindowSubclass(child.m_hwnd, &ChildProc, kChildSubclass, reinterpret_cast<DWORD_PTR>(this));
    Fit(child);
    return child.m_hwnd;
}

LRESULT CALLBACK Win32Form::ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR form) noexcept {
    if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &ChildProc, kChildSubclass);
    const LRESULT result = ::DefSubclassProc(hwnd, msg, wParam, lParam);
    if (msg == WM_SETFOCUS) {
        try {
            reinterpret_cast<Win32Form*>(form)->ChildFocused(hwnd);
        } catch (...) {
        }
    }
    return result;
}

void Win32Form::ChildFocused(HWND child) {
    // Whatever moved the focus (a key, a click, the program, the window's
    // return from a message box), the default button follows it.
    m_lastFocus = child;
    MarkDefaultButton(child);
}

ChildWindow* Win32Form::ChildOf(HWND hwnd) const {
    for (const auto& child : m_children)
        if (hwnd && child->m_hwnd == hwnd) return child.get();
    return nullptr;
}

bool Win32Form::PressFocusedButton() {
    const HWND focus = ::GetFocus();
    if (!dynamic_cast<Win32Button*>(ChildOf(focus)) || !::IsWindowEnabled(focus)) return false;
    // As the dialog manager presses a default button: the button's click notification.
    ::SendMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(focus), BN_CLICKED), reinterpret_cast<LPARAM>(focus));
    return true;
}

HFONT Win32Form::FittingFont(const ChildWindow& child, HFONT font, int room) {
    const HWND hwnd = child.m_hwnd;
    const std::wstring text = child.m_fit == TextFit::Box ? child.m_wholeText : WindowText(hwnd);
    if (text.empty()) return font;
    const HDC dc = ::GetDC(hwnd);
    const HGDIOBJ old = ::SelectObject(dc, font);
    // What the control keeps for itself beside the text, at this DPI.
    switch (child.m_fit) {
    case TextFit::Button: room -= TwipsToPixels(120, m_dpi); break;  // edges and focus frame, both sides
    case TextFit::Frame: room -= TwipsToPixels(240, m_dpi); break;   // the frame's corners and a gap each side
    case TextFit::Option: {
        // The circle, then half a digit's width before the text.
        INT digit = 0;
        ::GetCharWidth32W(dc, L'0', L'0', &digit);
        room -= ::MulDiv(12, static_cast<int>(m_dpi), 96) + 1 + digit / 2 + 2;
        break;
    }
    case TextFit::Box: {
        const LRESULT margins = ::SendMessageW(hwnd, EM_GETMARGINS, 0, 0);
        room -= LOWORD(margins) + HIWORD(margins) + 1;  // and the caret after the last character
        break;
    }
    default: break;
    }
    // Text boxes show "&" as it is; the captions of the rest underline the letter after it.
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    const UINT flags = DT_CALCRECT | DT_SINGLELINE |
                       (child.m_fit == TextFit::Box || (child.m_fit == TextFit::Label && (style & SS_NOPREFIX))
                            ? DT_NOPREFIX
                            : 0u);
    auto width = [&](HFONT f) {
        ::SelectObject(dc, f);
        RECT r{};
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
        return r.right - r.left;
    };
    const int wide = width(font);
    if (wide > room && room > 0) {
        // A smaller size of the same face, first the one the widths say, then
        // smaller until it fits; below two thirds of the size asked for a text
        // would be too small to read, and the layout must change instead.
        auto& fonts = m_tk.Fonts();
        const int asked = fonts.PixelHeight(font);
        const int smallest = std::max(1, (asked * 2 + 2) / 3);
        for (int height = std::min(asked - 1, asked * room / wide); height >= smallest; --height) {
            font = fonts.Resized(font, height);
            if (width(font) <= room) break;
        }
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(hwnd, dc);
    return font;
}

void Win32Form::Fit(ChildWindow& child) {
    const HWND hwnd = child.m_hwnd;
    if (!hwnd) return;
    const Rect r = child.m_rect;
    const int left = TwipsToPixels(r.left, m_dpi), top = TwipsToPixels(r.top, m_dpi);
    const int width = TwipsToPixels(r.width, m_dpi);
    int height = TwipsToPixels(r.height, m_dpi);
    HFONT font = m_tk.Font(child.m_font, m_dpi);
    auto setFont = [hwnd](HFONT f) {
        if (reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)) != f)
            ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
    };
    const bool hasText =
        child.m_fit == TextFit::Box ? !child.m_wholeText.empty() : ::GetWindowTextLengthW(hwnd) > 0;
    if (child.m_fit != TextFit::None && hasText) {
        // The control's own frame (a text box's edge, its scroll bar) takes from the room.
        RECT outer{}, inner{};
        ::GetWindowRect(hwnd, &outer);
        ::GetClientRect(hwnd, &inner);
        const int frameWidth = (outer.right - outer.left) - (inner.right - inner.left);
        const int frameHeight = (outer.bottom - outer.top) - (inner.bottom - inner.top);
        // A text box's margins follow its font: measured with the font asked for.
        if (child.m_fit == TextFit::Box) setFont(font);
        font = FittingFont(child, font, width - frameWidth);
        if (child.m_fit == TextFit::Label || child.m_fit == TextFit::Option) {
            // A line taller than the control would lose its foot (the
            // underscores, the descenders): the control grows to show it whole.
            const HDC dc = ::GetDC(hwnd);
            height = std::max(height, LineHeight(dc, font) + frameHeight);
            ::ReleaseDC(hwnd, dc);
        }
    }
    RECT now{};
    ::GetWindowRect(hwnd, &now);
    ::MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&now), 2);
    if (now.left != left || now.top != top || now.right - now.left != width || now.bottom - now.top != height)
        ::SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    setFont(font);
}

Label& Win32Form::AddLabel(int id, Rect r, LabelStyle style, const Font& font) {
    auto label = std::make_unique<Win32Label>(*this, id, r, font);
    // A display label shows data (file and key names), so "&" stays a character.
    // A name too long for it stays on one line, cut in the middle where a path
    // keeps its last part (the file or key name; the caption picks the kind of
    // cut); the tooltip has it whole.
    const DWORD extra = style == LabelStyle::Display ? (WS_BORDER | SS_NOPREFIX | SS_PATHELLIPSIS | SS_NOTIFY) : 0;
    const HWND hwnd = CreateChild(*label, L"STATIC", WS_GROUP | SS_LEFT | extra, 0,
                                  style == LabelStyle::Display ? TextFit::None : TextFit::Label);
    if (style == LabelStyle::Display) {
        m_displayLabels.insert(hwnd);
        AddLabelTip(hwnd);
    }
    return Keep(std::move(label));
}

Button& Win32Form::AddButton(int id, Rect r) {
    auto button = std::make_unique<Win32Button>(*this, id, r);
    CreateChild(*button, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0, TextFit::Button);
    return Keep(std::move(button));
}

TextBox& Win32Form::AddTextBox(int id, Rect r, const TextBoxStyle& look) {
    auto box = std::make_unique<Win32TextBox>(*this, id, r, look.font, look.multiLine);
    box->m_wholeText = Widen(look.wholeText);
    DWORD style = WS_TABSTOP | WS_GROUP | (look.multiLine ? (ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN) : ES_AUTOHSCROLL);
    if (look.verticalScrollBar) style |= WS_VSCROLL;
    const HWND hwnd = CreateChild(*box, L"EDIT", style,
                                  WS_EX_CLIENTEDGE | (look.acceptsFiles ? static_cast<DWORD>(WS_EX_ACCEPTFILES) : 0),
                                  look.wholeText.empty() ? TextFit::None : TextFit::Box);
    ::SetWindowSubclass(hwnd, &Win32TextBox::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(box.get()));
    if (look.acceptsFiles) ::DragAcceptFiles(hwnd, TRUE);
    if (look.maxLength > 0) box->SetMaxLength(look.maxLength);
    return Keep(std::move(box));
}

OptionButton& Win32Form::AddOptionButton(int id, Rect r, Frame* frame) {
    // Option buttons added one after another form one group, as on a frame.
    const bool first = !m_afterOptionButton;
    if (first) ++m_groupNumber;
    // A button in a frame is a sibling of the frame's window, placed over it:
    // a group box passes no clicks on to the form.
    const auto* holder = dynamic_cast<const ChildWindow*>(frame);
    if (holder) r = {holder->Place().left + r.left, holder->Place().top + r.top, r.width, r.height};
    auto option = std::make_unique<Win32OptionButton>(*this, id, r, m_groupNumber);
    option->m_frame = holder;
    CreateChild(*option, L"BUTTON", WS_TABSTOP | BS_AUTORADIOBUTTON | (first ? WS_GROUP : 0), 0, TextFit::Option);
    return Keep(std::move(option), true);
}

Frame& Win32Form::AddFrame(int id, Rect r) {
    auto frame = std::make_unique<Win32Frame>(*this, id, r);
    // Transparent: the form paints the inside of the frame, which a group box
    // leaves to its parent and the form's clipping of children would skip.
    CreateChild(*frame, L"BUTTON", WS_GROUP | BS_GROUPBOX, WS_EX_TRANSPARENT, TextFit::Frame);
    return Keep(std::move(frame));
}

MenuItem& Win32Form::AddMenuItem(int id, MenuItem* parent) {
    HMENU container = nullptr;
    HMENU popup = nullptr;
    if (parent == nullptr) {
        if (!m_menuBar) {
            m_menuBar = ::CreateMenu();
            ::SetMenu(m_hwnd, m_menuBar);
        }
        container = m_menuBar;
        popup = ::CreatePopupMenu();
    } else {
        container = static_cast<Win32MenuItem*>(parent)->Popup();
        if (!container) {
            // An item under an item: the parent becomes a popup now.
            throw KeldoError(kErrInvalidArgument, "menus nest only one level below the menu bar");
        }
    }
    const int position = ::GetMenuItemCount(container);
    auto item = std::make_unique<Win32MenuItem>(*this, id, container, position, popup, parent == nullptr);
    std::wstring empty;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_DATA | (popup ? MIIM_SUBMENU : 0u);
    info.fType = MFT_OWNERDRAW;
    info.wID = static_cast<UINT>(id);
    info.hSubMenu = popup;
    info.dwItemData = reinterpret_cast<ULONG_PTR>(item.get());
    info.dwTypeData = empty.data();
    ::InsertMenuItemW(container, static_cast<UINT>(position), TRUE, &info);
    m_menuItems.push_back(std::move(item));
    MenuChanged();
    return *m_menuItems.back();
}

Timer& Win32Form::AddTimer(int id) {
    m_timers.push_back(std::make_unique<Win32Timer>(*this, id));
    return *m_timers.back();
}

void Win32Form::MenuChanged() {
    if (!m_hwnd) return;
    // A window being built gets its menu one item at a time; laying the bar
    // out and fitting the window after each would do it all over every time.
    if (!::IsWindowVisible(m_hwnd)) {
        m_menuPending = true;
        return;
    }
    ::DrawMenuBar(m_hwnd);
    // The menu bar's height is part of the window, not of the client area.
    FitClientArea();
}

void Win32Form::SelectInGroup(Win32OptionButton& on) {
    for (auto& child : m_children) {
        auto* option = dynamic_cast<Win32OptionButton*>(child.get());
        if (option && option != &on && option->Group() == on.Group())
            ::SendMessageW(option->Window(), BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

void Win32Form::MarkDefaultButton(HWND focus) {
    // The focused push button wears the default one's thick border, as in a
    // dialog; with the focus anywhere else no button does (the forms have no
    // default button of their own).
    for (auto& child : m_children) {
        if (!dynamic_cast<Win32Button*>(child.get())) continue;
        const LONG_PTR want = child->Window() == focus ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if ((::GetWindowLongPtrW(child->Window(), GWL_STYLE) & BS_TYPEMASK) != want)
            ::SendMessageW(child->Window(), BM_SETSTYLE, static_cast<WPARAM>(want), TRUE);
    }
}

void Win32Form::AddLabelTip(HWND label) {
    if (!m_tooltip) {
        m_tooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                      m_tk.Instance(), nullptr);
        if (!m_tooltip) return;  // a label without a tooltip still shows its name
        // Long paths wrap inside the tip instead of running off the screen.
        ::SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, TwipsToPixels(9000, m_dpi));
    }
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(label);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32Form::OnLabelTip(NMTTDISPINFOW& request) {
    const HWND label = reinterpret_cast<HWND>(request.hdr.idFrom);
    m_tipText = WindowText(label);
    // A name the label shows whole needs no tip: an empty text shows none.
    RECT client{};
    ::GetClientRect(label, &client);
    const HDC dc = ::GetDC(label);
    const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, m_tipText.c_str(), static_cast<int>(m_tipText.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    if (extent.cx <= client.right - client.left) m_tipText.clear();
    request.lpszText = m_tipText.data();
}

void Win32Form::ApplyVisibility() {
    for (auto& child : m_children) ::ShowWindow(child->m_hwnd, child->Shown() ? SW_SHOWNA : SW_HIDE);
}

void Win32Form::SendTabKey() {
    // Posted, not sent: the keystroke comes after the key being handled, and
    // the message loop's dialog manager moves the focus as for a real Tab.
    const HWND focus = ::GetFocus();
    const HWND target = focus && ::IsChild(m_hwnd, focus) ? focus : m_hwnd;
    ::PostMessageW(target, WM_KEYDOWN, VK_TAB, 0x000F0001);
    ::PostMessageW(target, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
}

void Win32Form::FitClientArea(bool center) {
    const int width = TwipsToPixels(m_clientWidth, m_dpi);
    const int height = TwipsToPixels(m_clientHeight, m_dpi);
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE));
    RECT r = WindowRectFor(width, height, style, exStyle, m_menuBar != nullptr, m_dpi);
    const int outerWidth = r.right - r.left, outerHeight = r.bottom - r.top;
    // Placed in the same move: in the middle of the screen that holds the cursor.
    UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    POINT at{};
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    POINT cursor{};
    if (center && ::GetCursorPos(&cursor) &&
        ::GetMonitorInfoW(::MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &mi)) {
        const RECT& work = mi.rcWork;
        at.x = std::max<LONG>(work.left + ((work.right - work.left) - outerWidth) / 2, work.left);
        at.y = std::max<LONG>(work.top + ((work.bottom - work.top) - outerHeight) / 2, work.top);
        flags &= ~static_cast<UINT>(SWP_NOMOVE);
    }
    ::SetWindowPos(m_hwnd, nullptr, at.x, at.y, outerWidth, outerHeight, flags);
    // A menu bar that wraps onto a second line takes more than the estimate.
    RECT client{};
    ::GetClientRect(m_hwnd, &client);
    const int missing = height - (client.bottom - client.top);
    if (missing != 0) {
        ::GetWindowRect(m_hwnd, &r);
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + missing,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Win32Form::Layout() {
    for (auto& child : m_children) Fit(*child);
    FitClientArea();
}

void Win32Form::Show() {
    // The first time, fitted around its menu bar and placed in one move.
    if (!m_placed || m_menuPending) {
        FitClientArea(!m_placed);
        m_placed = true;
        m_menuPending = false;
    }
    ::ShowWindow(m_hwnd, SW_SHOW);
    ::SetForegroundWindow(m_hwnd);
    ::UpdateWindow(m_hwnd);
}

void Win32Form::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (lParam == 0 && id == IDCANCEL) {
        // The dialog manager's answer to Esc: no control has that id.
        if (onEscape) m_tk.Raise(onEscape, this);
        return;
    }
    if (lParam == 0) {
        // From the menu (code 0) or an accelerator (1).
        for (auto& item : m_menuItems)
            if (item->Id() == id && !item->Popup()) {
                if (item->onClick) m_tk.Raise(item->onClick, this);
                return;
            }
        return;
    }
    if (HIWORD(wParam) != BN_CLICKED) return;
    const HWND from = reinterpret_cast<HWND>(lParam);
    for (auto& child : m_children) {
        if (child->Window() != from) continue;
        if (auto* button = dynamic_cast<Win32Button*>(child.get())) {
            m_tk.Raise(button->onClick, this);
        } else if (auto* option = dynamic_cast<Win32OptionButton*>(child.get())) {
            m_tk.Raise(option->onClick, this);
        }
        return;
    }
}

void Win32Form::OnActivate(WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus && ::IsChild(m_hwnd, focus)) m_lastFocus = focus;
        return;
    }
    // Focus goes back where it was, or to the first control in tab order.
    HWND target = m_lastFocus && ::IsWindow(m_lastFocus) && ::IsChild(m_hwnd, m_lastFocus) ? m_lastFocus : nullptr;
    if (!target) target = ::GetNextDlgTabItem(m_hwnd, nullptr, FALSE);
    if (target && ::IsWindowEnabled(target) && ::IsWindowVisible(target)) {
        ::SetFocus(target);
        MarkDefaultButton(target);
    }
    if (!m_activationPosted && ::IsWindowVisible(m_hwnd)) {
        m_activationPosted = true;
        ::PostMessageW(m_hwnd, kMsgActivated, 0, 0);
    }
}

LRESULT Win32Form::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: OnCommand(wParam, lParam); return 0;
    case WM_TIMER:
        for (auto& timer : m_timers)
            if (static_cast<WPARAM>(timer->Id()) == wParam && timer->Running()) {
                m_tk.Raise(timer->onTick, this);
                break;
            }
        return 0;
    case WM_ACTIVATE: OnActivate(wParam); return 0;
    case WM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (measure->CtlType != ODT_MENU) break;
        MeasureMenuItem(*measure);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (draw->CtlType != ODT_MENU) break;
        DrawMenuItem(*draw);
        return TRUE;
    }
    case WM_MENUCHAR: {
        const LRESULT found = MenuAccessKey(static_cast<wchar_t>(LOWORD(wParam)), reinterpret_cast<HMENU>(lParam));
        if (found != 0) return found;
        break;
    }
    case DM_GETDEFID: {
        // The dialog manager asks which button is the default when the focus
        // moves: the focused push button, none while the focus is elsewhere.
        // Without an answer it takes the mark off every button.
        const HWND focus = ::GetFocus();
        if (dynamic_cast<Win32Button*>(ChildOf(focus)))
            return MAKELRESULT(static_cast<WORD>(::GetDlgCtrlID(focus)), DC_HASDEFID);
        return 0;
    }
    case kMsgActivated:
        m_activationPosted = false;
        if (::IsWindowVisible(m_hwnd)) m_tk.Raise(onActivate, this);
        return 0;
    case WM_CLOSE:
        // The close box is an event like any other; the window stays until the
        // program unloads it.
        if (onCloseBox) m_tk.Raise(onCloseBox, this);
        else Hide();
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == TTN_GETDISPINFOW && header->hwndFrom == m_tooltip) {
            OnLabelTip(*reinterpret_cast<NMTTDISPINFOW*>(lParam));
            return 0;
        }
        break;
    }
    case WM_CTLCOLORSTATIC:
        if (m_displayLabels.count(reinterpret_cast<HWND>(lParam))) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetBkColor(dc, RGB(255, 255, 255));
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(m_white.get());
        }
        break;
    case WM_DPICHANGED: {
        m_dpi = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return 0;
    }
    default: break;
    }
    return ::DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

}  // namespace keldo::ui::win32
