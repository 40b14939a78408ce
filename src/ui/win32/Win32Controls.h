// The child-window controls of a form: label, button, text box, option
// button, frame, and the menu items and timers that live in the form itself.
#pragma once
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/KeldoError.h"
#include "ui/win32/Win32Form.h"
#include "ui/win32/Win32Text.h"

namespace keldo::ui::win32 {

// What every child control answers the same way: its id and enabled state
// (and, for those with one, its caption) live in the window itself.
template <class Base>
class Win32Child : public Base, public ChildWindow {
public:
    using ChildWindow::ChildWindow;
    int Id() const override { return m_id; }
    void SetEnabled(bool e) override { ::EnableWindow(m_hwnd, e); }
    bool Enabled() const override { return ::IsWindowEnabled(m_hwnd) != FALSE; }
    void SetVisible(bool v) override {
        m_shown = v;
        m_form.ApplyVisibility();
    }
    bool Visible() const override { return Shown(); }
};

template <class Base>
class Win32Captioned : public Win32Child<Base> {
public:
    using Win32Child<Base>::Win32Child;
    // A caption that does not fit the control at its font gets a smaller size of it.
    void SetCaption(const std::string& t) override {
        ::SetWindowTextW(this->m_hwnd, Widen(t).c_str());
        this->m_form.Fit(*this);
    }
    std::string CaptionText() const { return Narrow(WindowText(this->m_hwnd)); }
};

class Win32Label : public Win32Captioned<Label> {
public:
    Win32Label(Win32Form& f, int id, Rect r, Font font) : Win32Captioned(f, id, r, std::move(font)) {}
    std::string Caption() const override { return CaptionText(); }
    void SetCaption(const std::string& t) override {
        const LONG_PTR style = ::GetWindowLongPtrW(m_hwnd, GWL_STYLE);
        if (style & SS_ELLIPSISMASK) {
            // A path is cut in its middle so that its last part (the file or
            // key name) stays; a plain name is cut at its end.
            const LONG_PTR cut = t.find('\\') != std::string::npos ? SS_PATHELLIPSIS : SS_ENDELLIPSIS;
            ::SetWindowLongPtrW(m_hwnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_ELLIPSISMASK)) | cut);
        }
        Win32Captioned::SetCaption(t);
    }
};

class Win32Button : public Win32Captioned<Button> {
public:
    Win32Button(Win32Form& f, int id, Rect r) : Win32Captioned(f, id, r, {}) {}
    std::string Caption() const override { return CaptionText(); }
    void SetFocus() override {
        m_form.RememberFocus(m_hwnd);
        if (::IsWindowVisible(m_form.Hwnd())) ::SetFocus(m_hwnd);
    }
    bool HasFocus() const override { return ::GetFocus() == m_hwnd; }
};

class Win32TextBox : public Win32Child<TextBox> {
public:
    Win32TextBox(Win32Form& f, int id, Rect r, Font font, bool multiLine)
        : Win32Child(f, id, r, std::move(font)), m_multiLine(multiLine) {}
    void SetText(const std::string& t) override { ::SetWindowTextW(m_hwnd, Widen(t).c_str()); }
    std::string Text() const override { return Narrow(WindowText(m_hwnd)); }
    void SetFocus() override {
        m_form.RememberFocus(m_hwnd);
        if (::IsWindowVisible(m_form.Hwnd())) ::SetFocus(m_hwnd);
    }
    bool HasFocus() const override { return ::GetFocus() == m_hwnd; }
    void Select(int start, int length) override {
        const std::wstring text = WindowText(m_hwnd);
        const int from = UnitsForChars(text, std::max(start, 0));
        const int to = from + UnitsForChars(text.substr(static_cast<std::size_t>(from)), std::max(length, 0));
        ::SendMessageW(m_hwnd, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
    }
    int SelStart() const override {
        DWORD from = 0, to = 0;
        ::SendMessageW(m_hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        return CharsForUnits(WindowText(m_hwnd), static_cast<int>(from));
    }
    int SelLength() const override {
        DWORD from = 0, to = 0;
        ::SendMessageW(m_hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        const std::wstring text = WindowText(m_hwnd);
        return CharsForUnits(text, static_cast<int>(to)) - CharsForUnits(text, static_cast<int>(from));
    }
    void SetMaxLength(int characters) override {
        ::SendMessageW(m_hwnd, EM_SETLIMITTEXT, static_cast<WPARAM>(std::max(characters, 0)), 0);
    }

    // The edit control's own messages that become events: dropped files and typed characters.
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR data) noexcept {
        auto* self = reinterpret_cast<Win32TextBox*>(data);
        try {
            if (msg == WM_GETDLGCODE) {
                const LRESULT code = ::DefSubclassProc(hwnd, msg, wParam, lParam);
                const auto* key = reinterpret_cast<const MSG*>(lParam);
                const bool keyDown = key && key->message == WM_KEYDOWN;
                // Tab always moves on, even out of a box that takes Enter as a new line;
                // Esc does there what it does in a one-line box: nothing.
                if (self->m_multiLine && keyDown && (key->wParam == VK_TAB || key->wParam == VK_ESCAPE))
                    return code & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
                // Enter is a key press of the box, not the dialog manager's.
                if (!self->m_multiLine && self->onKeyPress && keyDown && key->wParam == VK_RETURN)
                    return code | DLGC_WANTALLKEYS;
                return code;
            }
            // A multi-line edit control closes a dialog on Esc (and so the
            // window, with everything typed into it); the key stops here.
            if (msg == WM_KEYDOWN && wParam == VK_ESCAPE && self->m_multiLine) return 0;
            if (msg == WM_DROPFILES) {
                self->OnDrop(reinterpret_cast<HDROP>(wParam));
                return 0;
            }
            if (msg == WM_CHAR && self->onKeyPress) {
                int key = static_cast<int>(wParam);
                self->m_form.Toolkit().Raise([&] { self->onKeyPress(&key); }, &self->m_form);
                if (key == 0) return 0;
                wParam = static_cast<WPARAM>(key);
            }
        } catch (...) {
            return 0;
        }
        if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &SubclassProc, 1);
        return ::DefSubclassProc(hwnd, msg, wParam, lParam);
    }

private:
    void OnDrop(HDROP drop) {
        std::vector<std::string> files;
        const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT n = ::DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(n + 1, L'\0');
            ::DragQueryFileW(drop, i, path.data(), n + 1);
            path.resize(n);
            files.push_back(Narrow(path));
        }
        ::DragFinish(drop);
        if (onFilesDropped) m_form.Toolkit().Raise([&] { onFilesDropped(files); }, &m_form);
    }
    bool m_multiLine;
};

class Win32OptionButton : public Win32Captioned<OptionButton> {
public:
    Win32OptionButton(Win32Form& f, int id, Rect r, int group) : Win32Captioned(f, id, r, {}), m_group(group) {}
    void SetValue(bool on) override {
        ::SendMessageW(m_hwnd, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        if (on) m_form.SelectInGroup(*this);
    }
    bool Value() const override { return ::SendMessageW(m_hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    int Group() const { return m_group; }

private:
    int m_group;
};

class Win32Frame : public Win32Captioned<Frame> {
public:
    Win32Frame(Win32Form& f, int id, Rect r) : Win32Captioned(f, id, r, {}) {}
};

// A menu entry: an item of its parent's popup, or a popup of the menu bar.
// Items are only ever appended, so a position identifies an entry for good.
// The form draws every entry itself with the program's own font (see
// Win32Menus.cpp): the system's menu font of a prefix without Japanese
// settings has no Japanese glyphs. The caption is still the item's string, for
// the access keys and for anything that reads the menu.
class Win32MenuItem : public MenuItem {
public:
    Win32MenuItem(Win32Form& form, int id, HMENU container, int position, HMENU popup, bool onBar)
        : m_form(form), m_id(id), m_container(container), m_position(position), m_popup(popup), m_onBar(onBar) {}
    int Id() const override { return m_id; }
    void SetEnabled(bool e) override {
        ::EnableMenuItem(m_container, static_cast<UINT>(m_position), MF_BYPOSITION | (e ? MF_ENABLED : MF_GRAYED));
        m_form.MenuChanged();
    }
    bool Enabled() const override {
        return (::GetMenuState(m_container, static_cast<UINT>(m_position), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0;
    }
    void SetCaption(const std::string& t) override {
        m_text = Widen(t);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_FTYPE;
        info.fType = MFT_OWNERDRAW;
        info.dwTypeData = m_text.data();
        ::SetMenuItemInfoW(m_container, static_cast<UINT>(m_position), TRUE, &info);
        m_form.MenuChanged();
    }
    std::string Caption() const override { return Narrow(m_text); }
    void SetChecked(bool c) override {
        ::CheckMenuItem(m_container, static_cast<UINT>(m_position), MF_BYPOSITION | (c ? MF_CHECKED : MF_UNCHECKED));
    }
    bool Checked() const override {
        return (::GetMenuState(m_container, static_cast<UINT>(m_position), MF_BYPOSITION) & MF_CHECKED) != 0;
    }
    const std::wstring& Text() const { return m_text; }
    HMENU Container() const { return m_container; }
    int Position() const { return m_position; }
    bool OnBar() const { return m_onBar; }
    HMENU Popup() const { return m_popup; }

private:
    Win32Form& m_form;
    int m_id;
    HMENU m_container;
    int m_position;
    HMENU m_popup;  // for entries of the menu bar; owned by the bar
    bool m_onBar;
    std::wstring m_text;  // for entries of the menu bar; owned by the bar
};

class Win32Timer : public Timer {
public:
    Win32Timer(Win32Form& form, int id) : m_form(form), m_id(id) {}
    ~Win32Timer() override {
        if (m_form.Hwnd()) ::KillTimer(m_form.Hwnd(), static_cast<UINT_PTR>(m_id));
    }
    void SetInterval(long long ms) override {
        if (ms < 0 || ms > 2147483647LL) throw KeldoError(kErrInvalidArgument, "timer interval out of range");
        m_interval = ms;
        Apply();
    }
    long long Interval() const override { return m_interval; }
    void SetEnabled(bool e) override {
        m_enabled = e;
        Apply();
    }
    bool Enabled() const override { return m_enabled; }
    int Id() const { return m_id; }
    // A tick that was queued before the timer stopped does not count.
    bool Running() const { return m_enabled && m_interval > 0; }

private:
    void Apply() {
        // Setting the timer again restarts the count, as a new interval should.
        if (Running())
            ::SetTimer(m_form.Hwnd(), static_cast<UINT_PTR>(m_id), static_cast<UINT>(m_interval), nullptr);
        else
            ::KillTimer(m_form.Hwnd(), static_cast<UINT_PTR>(m_id));
    }
    Win32Form& m_form;
    int m_id;
    long long m_interval = 0;
    bool m_enabled = false;
};

}  // namespace keldo::ui::win32
