/*
 * Implements the program's windowing toolkit on Win32: forms holding labels, buttons, edit boxes,
 * option buttons, frames, menus and timers, plus message boxes, file dialogs and the message loop.
 * Every control keeps its place in twips and is converted to pixels at the form's current DPI, so
 * a DPI change only needs Layout to re-place children and fetch fonts again from the toolkit's
 * cache, which holds one font per face and DPI. Control notifications reach
 * Win32Form::HandleMessage or the edit-box subclass procedure, which turn them into handler calls
 * through Win32Toolkit::Raise. Raise counts nesting depth and catches ProgramEnded, so EndProgram
 * ends up in Finish. Finish either posts the quit message that ends Run or, while an outer handler
 * is still running, ends the process at once. Forms register with the toolkit on construction and
 * unregister on destruction, so keyboard translation and Finish can find them.
 */
#include "ui/win32/Win32Ui.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "base/KeldoError.h"
#include "platform/win32/Owner.h"
#include "platform/win32/Wide.h"
#include "resources/Strings.h"
#include "ui/win32/WindowBase.h"

namespace keldo::ui::win32 {
namespace {

using keldo::win32::BrushHandle;
using keldo::win32::FontHandle;
using keldo::win32::Narrow;
using keldo::win32::Widen;

// Window class name registered by the toolkit constructor and used by every form's
// CreateWindowExW; the two must match.
constexpr const wchar_t* kFormClass = L"KeldoForm";
// Posted by a form to itself when it has been activated: the activation
// handler may open a modal dialog, which must not happen inside WM_ACTIVATE.
constexpr UINT kMsgActivated = WM_APP + 1;
// At 96 DPI, 1440 twips become 96 pixels, so 15 twips make one pixel.
constexpr int kTwipsPerInch = 1440;
// The program's windows were laid out for this face at 9 points; Wine maps it
// (and the other Japanese UI faces) to a Japanese font that is installed.
constexpr const char* kDefaultFace = "MS UI Gothic";
// Point size of every control font; Font turns it into a pixel height for each DPI.
constexpr int kFontPoints = 9;

// Uses the per-window DPI when user32 exports GetDpiForWindow and hwnd is set, otherwise the
// screen's vertical logical DPI, otherwise 96. The export is looked up once and kept in a static,
// so systems without it fall back instead of failing to load.
UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && hwnd) {
        const UINT dpi = getDpiForWindow(hwnd);
        // A zero result drops through to the screen DPI.
        if (dpi) return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // A zero or negative device value falls back to 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// MulDiv rounds to the nearest pixel: 2880 twips at 120 DPI give 2880*120/1440 = 240 pixels.
int TwipsToPixels(int twips, UINT dpi) { return ::MulDiv(twips, static_cast<int>(dpi), kTwipsPerInch); }

// The window rectangle whose client area is the given size, for this DPI.
RECT WindowRectFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, bool menu, UINT dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    // Prefers AdjustWindowRectExForDpi so the frame and caption are measured for the window's own
    // DPI. When that export is absent or fails, the system-DPI version is used instead. The result
    // usually has a negative left and top, so callers use only its width and height.
    if (!adjustForDpi || !adjustForDpi(&r, style, menu, exStyle, dpi)) ::AdjustWindowRectEx(&r, style, menu, exStyle);
    return r;
}

// Returns empty when the length is zero or an error.
std::wstring WindowText(HWND hwnd) {
    const int n = ::GetWindowTextLengthW(hwnd);
    if (n <= 0) return {};
    // One extra unit for the terminator that GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), n + 1);
    // Shrinks to the count actually copied, which may be less than the length reported earlier; a
    // negative count gives an empty string.
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

// Characters (code points) <-> UTF-16 units, for selections.
int UnitsForChars(const std::wstring& s, int chars) {
    // Counts a high surrogate followed by a low one as one character and an unpaired surrogate as
    // one unit, stopping at the string's end. Example: for "a", one surrogate pair and "b" (4
    // units), 2 characters give 3 units.
    int units = 0;
    for (int c = 0; c < chars && units < static_cast<int>(s.size()); ++c) {
        const bool pair = IS_HIGH_SURROGATE(s[units]) && units + 1 < static_cast<int>(s.size()) &&
                          IS_LOW_SURROGATE(s[units + 1]);
        units += pair ? 2 : 1;
    }
    return units;
}

// Works the other way from UnitsForChars. A unit count that ends between a pair's halves still
// counts the pair whole: for "a", a pair and "b", 2 units give 2 characters and 3 units also give
// 2.
int CharsForUnits(const std::wstring& s, int units) {
    int chars = 0;
    for (int u = 0; u < units && u < static_cast<int>(s.size()); ++chars) {
        const bool pair =
            IS_HIGH_SURROGATE(s[u]) && u + 1 < static_cast<int>(s.size()) && IS_LOW_SURROGATE(s[u + 1]);
        u += pair ? 2 : 1;
    }
    return chars;
}

}  // namespace

// ------------------------------------------------------------------- the form

class Win32Form;

// What every child control shares: its window, its place in twips and its font.
class ChildWindow {
public:
    // The window handle stays null until Win32Form::CreateChild creates the window.
    ChildWindow(Win32Form& form, int id, Rect rect, std::string fontFace)
        : m_form(form), m_id(id), m_rect(rect), m_fontFace(std::move(fontFace)) {}
    virtual ~ChildWindow() = default;
    HWND Window() const { return m_hwnd; }
    Rect Place() const { return m_rect; }
    const std::string& FontFace() const { return m_fontFace; }

protected:
    Win32Form& m_form;
    int m_id;
    // Place in twips relative to the form's client area, converted to pixels at each layout.
    Rect m_rect;
    // Empty means the toolkit's default face (see Win32Toolkit::Font).
    std::string m_fontFace;
    HWND m_hwnd = nullptr;
    // Friend so the form's CreateChild and Layout can set m_hwnd and read the place.
    friend class Win32Form;
};

class Win32Label;
class Win32Button;
class Win32TextBox;
class Win32OptionButton;
class Win32MenuItem;
class Win32Timer;

// A top-level window of the toolkit's own class that owns its child controls, menu entries and
// timers. It keeps its client size in twips so it can be refit after a DPI or menu change.
class Win32Form : public Form, public WindowBase<Win32Form> {
public:
    Win32Form(Win32Toolkit& tk, int id, int clientWidthTwips, int clientHeightTwips);
    ~Win32Form() override;

    void SetCaption(const std::string& text) override { ::SetWindowTextW(m_hwnd, Widen(text).c_str()); }
    std::string Caption() const override { return Narrow(WindowText(m_hwnd)); }
    void Show() override;
    void Hide() override { ::ShowWindow(m_hwnd, SW_HIDE); }
    bool Visible() const override { return ::IsWindowVisible(m_hwnd) != FALSE; }

    Label& AddLabel(int id, Rect r, LabelStyle style, const std::string& fontFace) override;
    Button& AddButton(int id, Rect r) override;
    TextBox& AddTextBox(int id, Rect r, bool multiLine, bool acceptsFiles, const std::string& fontFace) override;
    OptionButton& AddOptionButton(int id, Rect r) override;
    Frame& AddFrame(int id, Rect r) override;
    MenuItem& AddMenuItem(int id, MenuItem* parent) override;
    Timer& AddTimer(int id) override;

    Win32Toolkit& Toolkit() { return m_tk; }
    // Redraws the menu bar and refits the window, because adding or renaming entries can change
    // the bar's height.
    void MenuChanged();
    // Records the control that gets focus when the form is next activated.
    void RememberFocus(HWND child) { m_lastFocus = child; }
    // Unchecks the other option buttons of the group that `on` belongs to.
    void SelectInGroup(Win32OptionButton& on);

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    // Creates a child window at its place for the current DPI, in tab order.
    HWND CreateChild(ChildWindow& child, const wchar_t* cls, DWORD style, DWORD exStyle);
    void Layout();
    void FitClientArea();
    void OnCommand(WPARAM wParam, LPARAM lParam);
    void OnActivate(WPARAM wParam);

    Win32Toolkit& m_tk;
    int m_id;
    int m_clientWidth, m_clientHeight;  // twips
    // DPI the children and fonts are currently laid out for; set at construction and on
    // WM_DPICHANGED.
    UINT m_dpi = 96;
    // True while a kMsgActivated is queued, so repeated activations post only one.
    bool m_activationPosted = false;
    // Set on the first Show, which centers the window; later Shows keep its position.
    bool m_placed = false;
    // Child that gets focus back on activation; checked to still be a live child before use.
    HWND m_lastFocus = nullptr;
    HMENU m_menuBar = nullptr;  // the window destroys it with itself
    int m_lastGroupKind = 0;   // 1 after an option button, for radio groups
    // Number of the current run of option buttons; incremented when a new run starts.
    int m_groupNumber = 0;
    // Owns the control objects. A text box's subclass data points into these objects, and the
    // window is destroyed in the destructor body before this vector goes.
    std::vector<std::unique_ptr<ChildWindow>> m_children;
    std::vector<std::unique_ptr<Win32MenuItem>> m_menuItems;
    std::vector<std::unique_ptr<Win32Timer>> m_timers;
    // Static controls created with LabelStyle::Display; WM_CTLCOLORSTATIC paints only these white.
    std::set<HWND> m_displayLabels;
    // Brush returned for display labels; as a member it outlives the window it paints.
    BrushHandle m_white;
};

// ------------------------------------------------------------------ controls

// What every child control answers the same way: its id and enabled state
// (and, for those with one, its caption) live in the window itself.
template <class Base>
class Win32Child : public Base, public ChildWindow {
public:
    using ChildWindow::ChildWindow;
    int Id() const override { return m_id; }
    void SetEnabled(bool e) override { ::EnableWindow(m_hwnd, e); }
    bool Enabled() const override { return ::IsWindowEnabled(m_hwnd) != FALSE; }
};

template <class Base>
class Win32Captioned : public Win32Child<Base> {
public:
    using Win32Child<Base>::Win32Child;
    void SetCaption(const std::string& t) override { ::SetWindowTextW(this->m_hwnd, Widen(t).c_str()); }
    // Non-virtual helper; the subclasses whose Base declares Caption forward to it.
    std::string CaptionText() const { return Narrow(WindowText(this->m_hwnd)); }
};

class Win32Label : public Win32Captioned<Label> {
public:
    Win32Label(Win32Form& f, int id, Rect r, std::string face) : Win32Captioned(f, id, r, std::move(face)) {}
    std::string Caption() const override { return CaptionText(); }
};

class Win32Button : public Win32Captioned<Button> {
public:
    Win32Button(Win32Form& f, int id, Rect r) : Win32Captioned(f, id, r, {}) {}
    std::string Caption() const override { return CaptionText(); }
};

class Win32TextBox : public Win32Child<TextBox> {
public:
    Win32TextBox(Win32Form& f, int id, Rect r, std::string face) : Win32Child(f, id, r, std::move(face)) {}
    void SetText(const std::string& t) override { ::SetWindowTextW(m_hwnd, Widen(t).c_str()); }
    std::string Text() const override { return Narrow(WindowText(m_hwnd)); }
    // The focus is always remembered but set only while the form is visible; a hidden form applies
    // it in OnActivate once it is shown and activated.
    void SetFocus() override {
        m_form.RememberFocus(m_hwnd);
        if (::IsWindowVisible(m_form.Hwnd())) ::SetFocus(m_hwnd);
    }
    bool HasFocus() const override { return ::GetFocus() == m_hwnd; }
    void Select(int start, int length) override {
        // Negative start or length counts as zero, and the end is counted from the start within
        // the rest of the text. Example: for "a", a pair and "b", Select(1, 2) gives from 1 and to
        // 1+3 = 4; offsets past the end stop at the text's end.
        const std::wstring text = WindowText(m_hwnd);
        const int from = UnitsForChars(text, std::max(start, 0));
        const int to = from + UnitsForChars(text.substr(static_cast<std::size_t>(from)), std::max(length, 0));
        ::SendMessageW(m_hwnd, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
    }
    int SelStart() const override {
        DWORD from = 0, to = 0;
        ::SendMessageW(m_hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        // EM_GETSEL reports UTF-16 offsets; they are turned back into code points so callers see
        // the same numbering that Select takes.
        return CharsForUnits(WindowText(m_hwnd), static_cast<int>(from));
    }
    int SelLength() const override {
        DWORD from = 0, to = 0;
        ::SendMessageW(m_hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        const std::wstring text = WindowText(m_hwnd);
        // Both ends are counted from the start of the text, and the length is their difference in
        // code points.
        return CharsForUnits(text, static_cast<int>(to)) - CharsForUnits(text, static_cast<int>(from));
    }
    // A negative limit is passed as zero.
    void SetMaxLength(int characters) override {
        ::SendMessageW(m_hwnd, EM_SETLIMITTEXT, static_cast<WPARAM>(std::max(characters, 0)), 0);
    }

    // The edit control's own messages that become events: dropped files and typed characters.
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR data) noexcept {
        // data is the Win32TextBox that AddTextBox installed; that object lives in the form's
        // m_children for as long as the edit window exists.
        auto* self = reinterpret_cast<Win32TextBox*>(data);
        try {
            if (msg == WM_DROPFILES) {
                self->OnDrop(reinterpret_cast<HDROP>(wParam));
                return 0;
            }
            if (msg == WM_CHAR && self->onKeyPress) {
                // The key goes to the handler by reference: the handler can replace the character
                // or set it to zero to swallow it, and a nonzero key reaches the edit control as
                // the new WM_CHAR.
                int key = static_cast<int>(wParam);
                self->m_form.Toolkit().Raise([&] { self->onKeyPress(&key); });
                if (key == 0) return 0;
                wParam = static_cast<WPARAM>(key);
            }
        } catch (...) {
            // On any exception the message is swallowed rather than passed on, because an
            // exception escaping this noexcept callback would end the program.
            return 0;
        }
        // The subclass is removed on the last message the window receives, using the same id 1 it
        // was installed with.
        if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &SubclassProc, 1);
        return ::DefSubclassProc(hwnd, msg, wParam, lParam);
    }

private:
    // Collects every dropped path, releases the drop handle, then raises onFilesDropped once with
    // all of them. Without a handler the drop is still released.
    void OnDrop(HDROP drop) {
        std::vector<std::string> files;
        // Index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // With a null buffer the call returns the name's length without the terminator, hence
            // n + 1 for the copy and resize(n) after it.
            const UINT n = ::DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(n + 1, L'\0');
            ::DragQueryFileW(drop, i, path.data(), n + 1);
            path.resize(n);
            files.push_back(Narrow(path));
        }
        ::DragFinish(drop);
        if (onFilesDropped) m_form.Toolkit().Raise([&] { onFilesDropped(files); });
    }
};

class Win32OptionButton : public Win32Captioned<OptionButton> {
public:
    // group is the number AddOptionButton gives each run of consecutive option buttons.
    Win32OptionButton(Win32Form& f, int id, Rect r, int group) : Win32Captioned(f, id, r, {}), m_group(group) {}
    void SetValue(bool on) override {
        ::SendMessageW(m_hwnd, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        // Checking one button unchecks the rest of its group here, because BM_SETCHECK alone does
        // not; unchecking leaves the others as they are.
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
class Win32MenuItem : public MenuItem {
public:
    // position is the entry's index in container at insertion; popup is null for entries inside a
    // popup.
    Win32MenuItem(Win32Form& form, int id, HMENU container, int position, HMENU popup)
        : m_form(form), m_id(id), m_container(container), m_position(position), m_popup(popup) {}
    int Id() const override { return m_id; }
    // The form redraws the menu bar after each change so the new state shows at once.
    void SetEnabled(bool e) override {
        ::EnableMenuItem(m_container, static_cast<UINT>(m_position), MF_BYPOSITION | (e ? MF_ENABLED : MF_GRAYED));
        m_form.MenuChanged();
    }
    bool Enabled() const override {
        // Both grayed and disabled count as not enabled.
        return (::GetMenuState(m_container, static_cast<UINT>(m_position), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0;
    }
    void SetCaption(const std::string& t) override {
        std::wstring text = Widen(t);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING;
        info.dwTypeData = text.data();
        ::SetMenuItemInfoW(m_container, static_cast<UINT>(m_position), TRUE, &info);
        m_form.MenuChanged();
    }
    std::string Caption() const override {
        // Captions longer than 511 units are cut off at the buffer's size.
        wchar_t buf[512] = {};
        ::GetMenuStringW(m_container, static_cast<UINT>(m_position), buf, 512, MF_BYPOSITION);
        return Narrow(buf);
    }
    void SetChecked(bool c) override {
        ::CheckMenuItem(m_container, static_cast<UINT>(m_position), MF_BYPOSITION | (c ? MF_CHECKED : MF_UNCHECKED));
    }
    bool Checked() const override {
        return (::GetMenuState(m_container, static_cast<UINT>(m_position), MF_BYPOSITION) & MF_CHECKED) != 0;
    }
    HMENU Popup() const { return m_popup; }

private:
    Win32Form& m_form;
    int m_id;
    HMENU m_container;
    int m_position;
    HMENU m_popup;  // for entries of the menu bar; owned by the bar
};

// A timer on the form's window keyed by its id; WM_TIMER reaches the form's HandleMessage, which
// raises onTick.
class Win32Timer : public Timer {
public:
    Win32Timer(Win32Form& form, int id) : m_form(form), m_id(id) {}
    // Kills the timer only while the form's window exists; the form clears its timers before
    // destroying the window.
    ~Win32Timer() override {
        if (m_form.Hwnd()) ::KillTimer(m_form.Hwnd(), static_cast<UINT_PTR>(m_id));
    }
    void SetInterval(long long ms) override {
        // The range keeps the value within both an int and the UINT that SetTimer takes:
        // 3000000000 throws, while 0 is accepted and stops the timer.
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
    // Zero until set, and a zero interval never runs: a running timer needs both an interval and
    // enabled.
    long long m_interval = 0;
    bool m_enabled = false;
};

// --------------------------------------------------------- the form, methods

Win32Form::Win32Form(Win32Toolkit& tk, int id, int clientWidthTwips, int clientHeightTwips)
    : m_tk(tk), m_id(id), m_clientWidth(clientWidthTwips), m_clientHeight(clientHeightTwips),
      m_white(::CreateSolidBrush(RGB(255, 255, 255))) {
    // No maximize box or sizing border, so only FitClientArea sets the size. The window starts at
    // 100 by 100 pixels until FitClientArea below sets the real size.
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    ::CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr,
                      nullptr, tk.Instance(), this);
    // A failure to create is reported as out of memory.
    if (!m_hwnd) throw KeldoError(kErrOutOfMemory, "cannot create a window");
    ::SetPropW(m_hwnd, kFormIdProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(id)));
    // The DPI is read after creation because the per-window value needs a handle.
    m_dpi = WindowDpi(m_hwnd);
    FitClientArea();
    // Registration lets keyboard translation and Finish find this form.
    m_tk.Register(this);
}

Win32Form::~Win32Form() {
    // Unregisters first, then kills the timers while the window still exists, then removes the id
    // property and destroys the window with its children and menu. The C++ objects go afterwards
    // with the members.
    m_tk.Unregister(this);
    m_timers.clear();
    if (m_hwnd) {
        ::RemovePropW(m_hwnd, kFormIdProperty);
        ::DestroyWindow(m_hwnd);
    }
}

// Place and size are scaled from twips at the form's current DPI. The child's id becomes its
// control id, which WM_COMMAND carries back. The font comes from the toolkit's cache and stays
// owned there.
HWND Win32Form::CreateChild(ChildWindow& child, const wchar_t* cls, DWORD style, DWORD exStyle) {
    const Rect r = child.m_rect;
    child.m_hwnd = ::CreateWindowExW(exStyle, cls, L"", WS_CHILD | WS_VISIBLE | style, TwipsToPixels(r.left, m_dpi),
                                     TwipsToPixels(r.top, m_dpi), TwipsToPixels(r.width, m_dpi),
                                     TwipsToPixels(r.height, m_dpi), m_hwnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(child.m_id)), m_tk.Instance(), nullptr);
    // On failure the caller's unique_ptr discards the object, so nothing is added to the form.
    if (!child.m_hwnd) throw KeldoError(kErrOutOfMemory, "cannot create a control");
    ::SendMessageW(child.m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_tk.Font(child.m_fontFace, m_dpi)), FALSE);
    return child.m_hwnd;
}

Label& Win32Form::AddLabel(int id, Rect r, LabelStyle style, const std::string& fontFace) {
    auto label = std::make_unique<Win32Label>(*this, id, r, fontFace);
    // A display label shows data (file and key names), so "&" stays a character.
    const DWORD extra = style == LabelStyle::Display ? (WS_BORDER | SS_NOPREFIX) : 0;
    // WS_GROUP on every control that is not an option button ends the previous option group for
    // the dialog manager's arrow keys.
    const HWND hwnd = CreateChild(*label, L"STATIC", WS_GROUP | SS_LEFT | extra, 0);
    if (style == LabelStyle::Display) m_displayLabels.insert(hwnd);
    // Any control other than an option button breaks a run, so the next option button starts a new
    // group.
    m_lastGroupKind = 0;
    Label& ref = *label;
    m_children.push_back(std::move(label));
    return ref;
}

Button& Win32Form::AddButton(int id, Rect r) {
    auto button = std::make_unique<Win32Button>(*this, id, r);
    CreateChild(*button, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0);
    m_lastGroupKind = 0;
    Button& ref = *button;
    m_children.push_back(std::move(button));
    return ref;
}

TextBox& Win32Form::AddTextBox(int id, Rect r, bool multiLine, bool acceptsFiles, const std::string& fontFace) {
    auto box = std::make_unique<Win32TextBox>(*this, id, r, fontFace);
    // Multi-line boxes keep Enter and scroll vertically; single-line boxes scroll horizontally
    // instead.
    const DWORD style = WS_TABSTOP | WS_GROUP | (multiLine ? (ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN) : ES_AUTOHSCROLL);
    const HWND hwnd =
        CreateChild(*box, L"EDIT", style, WS_EX_CLIENTEDGE | (acceptsFiles ? static_cast<DWORD>(WS_EX_ACCEPTFILES) : 0));
    ::SetWindowSubclass(hwnd, &Win32TextBox::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(box.get()));
    // Subclass id 1 turns dropped files and typed characters into events; files are accepted only
    // when asked.
    if (acceptsFiles) ::DragAcceptFiles(hwnd, TRUE);
    m_lastGroupKind = 0;
    TextBox& ref = *box;
    m_children.push_back(std::move(box));
    return ref;
}

OptionButton& Win32Form::AddOptionButton(int id, Rect r) {
    // Option buttons added one after another form one group, as on a frame.
    const bool first = m_lastGroupKind != 1;
    // Example: option, option, label, option gives groups 1, 1 and 2, with WS_GROUP on the first
    // and third.
    if (first) ++m_groupNumber;
    auto option = std::make_unique<Win32OptionButton>(*this, id, r, m_groupNumber);
    CreateChild(*option, L"BUTTON", WS_TABSTOP | BS_AUTORADIOBUTTON | (first ? WS_GROUP : 0), 0);
    m_lastGroupKind = 1;
    OptionButton& ref = *option;
    m_children.push_back(std::move(option));
    return ref;
}

Frame& Win32Form::AddFrame(int id, Rect r) {
    auto frame = std::make_unique<Win32Frame>(*this, id, r);
    CreateChild(*frame, L"BUTTON", WS_GROUP | BS_GROUPBOX, 0);
    m_lastGroupKind = 0;
    Frame& ref = *frame;
    m_children.push_back(std::move(frame));
    return ref;
}

// Entries with a null parent go onto the menu bar, which is created and attached on first use, and
// each gets its own empty popup. Entries with a parent are appended to that parent's popup.
// Captions start empty and are set later with SetCaption.
MenuItem& Win32Form::AddMenuItem(int id, MenuItem* parent) {
    HMENU container = nullptr;
    HMENU popup = nullptr;
    std::wstring empty;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID;
    info.fType = MFT_STRING;
    info.wID = static_cast<UINT>(id);
    // Points at an empty string's buffer, so the entry starts with an empty caption.
    info.dwTypeData = empty.data();
    if (parent == nullptr) {
        if (!m_menuBar) {
            m_menuBar = ::CreateMenu();
            ::SetMenu(m_hwnd, m_menuBar);
        }
        container = m_menuBar;
        popup = ::CreatePopupMenu();
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = popup;
    } else {
        // Only a menu-bar entry has a popup; a check for this comes before anything is inserted,
        // so a rejected call leaves the menu unchanged.
        container = static_cast<Win32MenuItem*>(parent)->Popup();
        if (!container) {
            // An item under an item: the parent becomes a popup now.
            throw KeldoError(kErrInvalidArgument, "menus nest only one level below the menu bar");
        }
    }
    // Inserting at the current count makes position the new entry's index, which every later
    // Win32MenuItem call uses.
    const int position = ::GetMenuItemCount(container);
    ::InsertMenuItemW(container, static_cast<UINT>(position), TRUE, &info);
    m_menuItems.push_back(std::make_unique<Win32MenuItem>(*this, id, container, position, popup));
    MenuChanged();
    return *m_menuItems.back();
}

// The timer starts stopped: not enabled, interval 0.
Timer& Win32Form::AddTimer(int id) {
    m_timers.push_back(std::make_unique<Win32Timer>(*this, id));
    return *m_timers.back();
}

void Win32Form::MenuChanged() {
    // Does nothing while there is no window.
    if (!m_hwnd) return;
    ::DrawMenuBar(m_hwnd);
    // The menu bar's height is part of the window, not of the client area.
    FitClientArea();
}

// Unchecks with BM_SETCHECK directly rather than SetValue, so no further SelectInGroup calls
// follow.
void Win32Form::SelectInGroup(Win32OptionButton& on) {
    for (auto& child : m_children) {
        auto* option = dynamic_cast<Win32OptionButton*>(child.get());
        if (option && option != &on && option->Group() == on.Group())
            ::SendMessageW(option->Window(), BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Sizes the window, keeping its position, so its client area is the twips size at the current DPI.
// The menu flag makes the estimate include one menu line.
void Win32Form::FitClientArea() {
    const int width = TwipsToPixels(m_clientWidth, m_dpi);
    const int height = TwipsToPixels(m_clientHeight, m_dpi);
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE));
    RECT r = WindowRectFor(width, height, style, exStyle, m_menuBar != nullptr, m_dpi);
    ::SetWindowPos(m_hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps onto a second line takes more than the estimate.
    RECT client{};
    ::GetClientRect(m_hwnd, &client);
    // Example: 300 pixels wanted and 281 obtained because the bar took two lines, so the window
    // grows by 19. The difference, positive or negative, is corrected once and not checked again.
    const int missing = height - (client.bottom - client.top);
    if (missing != 0) {
        ::GetWindowRect(m_hwnd, &r);
        ::SetWindowPos(m_hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + missing,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Re-places every child and sends it a font for the new DPI with a redraw, then refits the form;
// WM_DPICHANGED sets m_dpi before calling this.
void Win32Form::Layout() {
    for (auto& child : m_children) {
        const Rect r = child->m_rect;
        ::SetWindowPos(child->m_hwnd, nullptr, TwipsToPixels(r.left, m_dpi), TwipsToPixels(r.top, m_dpi),
                       TwipsToPixels(r.width, m_dpi), TwipsToPixels(r.height, m_dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(child->m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_tk.Font(child->m_fontFace, m_dpi)), TRUE);
    }
    FitClientArea();
}

void Win32Form::Show() {
    if (!m_placed) {
        // The first time, in the middle of the screen that holds the cursor.
        m_placed = true;
        RECT r{};
        ::GetWindowRect(m_hwnd, &r);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        POINT cursor{};
        ::GetCursorPos(&cursor);
        if (::GetMonitorInfoW(::MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &mi)) {
            const RECT& work = mi.rcWork;
            // Centers the window in the work area of the cursor's monitor: an 800-pixel window in
            // a 1920-wide area starting at 0 gets x = 560. The max keeps the top-left corner
            // inside the area when the window is larger. If GetMonitorInfoW fails, the window
            // stays where it was created but still counts as placed.
            const int x = work.left + ((work.right - work.left) - (r.right - r.left)) / 2;
            const int y = work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2;
            ::SetWindowPos(m_hwnd, nullptr, std::max<int>(x, work.left), std::max<int>(y, work.top), 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ::ShowWindow(m_hwnd, SW_SHOW);
    ::SetForegroundWindow(m_hwnd);
    ::UpdateWindow(m_hwnd);
}

void Win32Form::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Menu and accelerator commands have lParam 0. Entries that own a popup are skipped, and only
    // the first entry with the id is used.
    const int id = LOWORD(wParam);
    if (lParam == 0) {
        // From the menu (code 0) or an accelerator (1).
        for (auto& item : m_menuItems)
            if (item->Id() == id && !item->Popup()) {
                if (item->onClick) m_tk.Raise(item->onClick);
                return;
            }
        return;
    }
    // Control notifications carry the control's handle in lParam, and only BN_CLICKED raises an
    // event; other notifications, such as edit changes, are ignored.
    if (HIWORD(wParam) != BN_CLICKED) return;
    const HWND from = reinterpret_cast<HWND>(lParam);
    for (auto& child : m_children) {
        if (child->Window() != from) continue;
        // Only buttons and option buttons raise onClick; a click from another BUTTON control, such
        // as a frame, raises nothing.
        if (auto* button = dynamic_cast<Win32Button*>(child.get())) {
            m_tk.Raise(button->onClick);
        } else if (auto* option = dynamic_cast<Win32OptionButton*>(child.get())) {
            m_tk.Raise(option->onClick);
        }
        return;
    }
}

// On deactivation, records the focused child. On activation, restores it or falls back to the
// first tab stop, then posts kMsgActivated so onActivate runs after WM_ACTIVATE has returned.
void Win32Form::OnActivate(WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus && ::IsChild(m_hwnd, focus)) m_lastFocus = focus;
        return;
    }
    // Focus goes back where it was, or to the first control in tab order.
    HWND target = m_lastFocus && ::IsWindow(m_lastFocus) && ::IsChild(m_hwnd, m_lastFocus) ? m_lastFocus : nullptr;
    if (!target) target = ::GetNextDlgTabItem(m_hwnd, nullptr, FALSE);
    // A disabled or hidden target gets no focus, leaving it where the system put it.
    if (target && ::IsWindowEnabled(target) && ::IsWindowVisible(target)) ::SetFocus(target);
    // Only a visible form posts, and only once while one is pending.
    if (!m_activationPosted && ::IsWindowVisible(m_hwnd)) {
        m_activationPosted = true;
        ::PostMessageW(m_hwnd, kMsgActivated, 0, 0);
    }
}

LRESULT Win32Form::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: OnCommand(wParam, lParam); return 0;
    case WM_TIMER:
        // Ticks are matched to a timer by id; a tick for a stopped timer fails the Running check
        // and is dropped.
        for (auto& timer : m_timers)
            if (static_cast<WPARAM>(timer->Id()) == wParam && timer->Running()) {
                m_tk.Raise(timer->onTick);
                break;
            }
        return 0;
    case WM_ACTIVATE: OnActivate(wParam); return 0;
    case kMsgActivated:
        // The flag is cleared first so an activation during the handler can post again; a form
        // hidden in the meantime raises nothing.
        m_activationPosted = false;
        if (::IsWindowVisible(m_hwnd)) m_tk.Raise(onActivate);
        return 0;
    case WM_CLOSE:
        // The close box is an event like any other; the window stays until the
        // program unloads it.
        if (onCloseBox) m_tk.Raise(onCloseBox);
        else Hide();
        // DefWindowProc, which would destroy the window, is never reached for WM_CLOSE.
        return 0;
    case WM_CTLCOLORSTATIC:
        // Only display labels get the white background, the window text color and the form's
        // brush; other statics fall through to DefWindowProc.
        if (m_displayLabels.count(reinterpret_cast<HWND>(lParam))) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetBkColor(dc, RGB(255, 255, 255));
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(m_white.get());
        }
        break;
    case WM_DPICHANGED: {
        // wParam carries the new DPI; lParam points to the system's suggested window rectangle,
        // which is applied before Layout refits the client area.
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

// ------------------------------------------------------------------- dialogs

namespace {

// A null owner, or one that is not a Win32Form, gives no owner window.
HWND OwnerWindow(Form* owner) { return owner ? WindowOf(*owner) : nullptr; }

class Win32Dialogs : public Dialogs {
public:
    // Each Icon maps to one system icon and None adds none; an empty title uses the program's
    // title.
    void MessageBox(Form* owner, const std::string& text, const std::string& title, Icon icon) override {
        UINT flags = MB_OK | MB_SETFOREGROUND;
        switch (icon) {
        case Icon::Exclamation: flags |= MB_ICONEXCLAMATION; break;
        case Icon::Information: flags |= MB_ICONINFORMATION; break;
        case Icon::Critical: flags |= MB_ICONSTOP; break;
        case Icon::None: break;
        }
        const HWND ownerWindow = OwnerWindow(owner);
        // Without an owner the box still holds up every window of the program.
        if (!ownerWindow) flags |= MB_TASKMODAL;
        ::MessageBoxW(ownerWindow, Widen(text).c_str(), Widen(title.empty() ? std::string(kAppTitle) : title).c_str(),
                      flags);
    }

    std::string OpenFile(Form* owner, const FileDialogRequest& request) override {
        return Run(owner, request, false);
    }
    std::string SaveFile(Form* owner, const FileDialogRequest& request) override { return Run(owner, request, true); }

private:
    // Builds the filter list and a buffer for the chosen path; optional strings stay null when
    // empty. Returns the chosen path, or an empty string on cancel or error.
    static std::string Run(Form* owner, const FileDialogRequest& request, bool save) {
        // "description\0pattern\0...\0\0"
        std::wstring filter;
        for (const auto& [description, pattern] : request.filters) {
            filter += Widen(description);
            filter.push_back(L'\0');
            filter += Widen(pattern);
            filter.push_back(L'\0');
        }
        // The final extra terminator ends the list; with no filters the string is not used at all.
        filter.push_back(L'\0');
        std::wstring file = Widen(request.fileName);
        // The buffer starts with the suggested name and has room for at least 32767 units plus a
        // terminator; a longer suggested name gets one spare unit.
        file.resize(std::max<std::size_t>(file.size() + 1, 32768), L'\0');
        const std::wstring title = Widen(request.title);
        const std::wstring initialDir = Widen(request.initialDirectory);
        const std::wstring defaultExt = Widen(request.defaultExtension);

        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = OwnerWindow(owner);
        ofn.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
        // A filterIndex below 1 is raised to 1, the first filter.
        ofn.nFilterIndex = static_cast<DWORD>(std::max(request.filterIndex, 1));
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
        ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
        ofn.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
        // The chosen file need not exist; the caller reports a missing one.
        // The working folder stays put: every path the program uses is full.
        ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : 0);
        const BOOL chosen = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
        if (!chosen) return {};
        // The path ends at the first terminator, not at the buffer's padded end.
        return Narrow(file.c_str());
    }
};

}  // namespace

// ------------------------------------------------------------------- toolkit

struct Win32Toolkit::Impl {
    Win32Dialogs dialogs;
    // Live forms, used by keyboard translation and by Finish to hide them all.
    std::set<Win32Form*> forms;
    // One font per face and DPI, created on first request and kept until the toolkit goes;
    // controls use the handles without owning them.
    std::map<std::tuple<std::string, UINT>, FontHandle> fonts;
};

// Initializes the common controls and registers the form class with the shared window procedure;
// this must happen before any form is created.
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
    wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    // A system color index plus one is how a class names a system color as its background brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    ::RegisterClassExW(&wc);  // fails harmlessly when a second toolkit registers it again
}

Win32Toolkit::~Win32Toolkit() = default;

std::unique_ptr<Form> Win32Toolkit::CreateForm(int id, int clientWidthTwips, int clientHeightTwips) {
    return std::make_unique<Win32Form>(*this, id, clientWidthTwips, clientHeightTwips);
}

Dialogs& Win32Toolkit::CommonDialogs() { return m_impl->dialogs; }

// Thrown so that Raise, which wraps the running handler, catches it and ends the program.
void Win32Toolkit::EndProgram() { throw ProgramEnded{}; }

// Milliseconds since the system started, as a 64-bit count.
long long Win32Toolkit::NowMilliseconds() { return static_cast<long long>(::GetTickCount64()); }

void Win32Toolkit::Register(Win32Form* form) { m_impl->forms.insert(form); }
void Win32Toolkit::Unregister(Win32Form* form) { m_impl->forms.erase(form); }

bool Win32Toolkit::TranslateForForm(MSG& msg) {
    // Tab, the arrow keys within option groups, Enter and Space on buttons:
    // the dialog manager's keyboard handling for the program's forms.
    const HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (!root) return false;
    for (Win32Form* form : m_impl->forms)
        if (form->Hwnd() == root) return ::IsDialogMessageW(root, &msg) != FALSE;
    return false;
}

// Pumps messages until WM_QUIT, a GetMessageW error or Finish setting m_ended, and calls afterEach
// after each message while the program still runs; returns the code Finish stored.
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

// Handles every message already queued without waiting, and stops early once the program has
// ended.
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

// Runs one handler with the nesting depth counted, turning ProgramEnded into Finish and any other
// exception into a message box, so nothing escapes. A null handler or an ended program runs
// nothing.
void Win32Toolkit::Raise(const std::function<void()>& handler) noexcept {
    if (!handler || m_ended) return;
    struct Depth {
        int& n;
        explicit Depth(int& d) : n(d) { ++n; }
        ~Depth() { --n; }
    };
    int exitCode = -1;
    bool unexpected = false;
    {
        Depth depth(m_depth);
        try {
            handler();
        } catch (const ProgramEnded& e) {
            exitCode = e.exitCode;
        } catch (...) {
            unexpected = true;
        }
    }
    // Depth has already been decremented, so m_depth now counts only handlers further out; a
    // negative exit code carried by ProgramEnded does not end the program.
    if (exitCode >= 0) {
        Finish(exitCode);
    } else if (unexpected) {
        // Every handler reports its own errors; this is for what none expected.
        try {
            // Text and title come from the string table; a failure to show the box is ignored.
            m_impl->dialogs.MessageBox(nullptr, LoadStr(1200), LoadStr(1204), Icon::Exclamation);
        } catch (...) {
        }
    }
}

void Win32Toolkit::Finish(int exitCode) noexcept {
    m_ended = true;
    m_exitCode = exitCode;
    // An outer handler is still on the stack (the end came from inside a
    // modal box or a wait): it must not go on, so the process ends right here.
    if (m_depth > 0) ::ExitProcess(static_cast<UINT>(exitCode));
    // At depth zero the loop unwinds normally: every form is hidden at once, and WM_QUIT ends Run.
    for (Win32Form* form : m_impl->forms) ::ShowWindow(form->Hwnd(), SW_HIDE);
    ::PostQuitMessage(exitCode);
}

// Returns the cached font for the face and DPI, creating it on first request. It uses the face
// asked for if installed, else the first installed face of a fixed list, else whatever the mapper
// gives for the face asked for. The handle stays owned by the cache.
HFONT Win32Toolkit::Font(const std::string& face, UINT dpi) {
    const std::string wanted = face.empty() ? std::string(kDefaultFace) : face;
    auto& slot = m_impl->fonts[{wanted, dpi}];
    if (slot) return slot.get();

    auto make = [dpi](const std::wstring& name) {
        LOGFONTW lf{};
        // A negative height asks for the character height: 9 points at 96 DPI give -12 pixels, and
        // at 144 DPI -18.
        lf.lfHeight = -::MulDiv(kFontPoints, static_cast<int>(dpi), 72);
        lf.lfWeight = FW_NORMAL;
        // Asking for the Shift-JIS character set makes the font mapper pick a
        // font with Japanese glyphs even where the named face is missing.
        lf.lfCharSet = SHIFTJIS_CHARSET;
        lf.lfQuality = DEFAULT_QUALITY;
        lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
        // Copies at most 31 units; the zero-filled struct keeps the name terminated.
        wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
        return ::CreateFontIndirectW(&lf);
    };
    // Checks that a face exists by enumerating it; the callback sets the flag and returns 0 to
    // stop at the first match.
    auto installed = [](const std::wstring& name) {
        LOGFONTW query{};
        query.lfCharSet = DEFAULT_CHARSET;
        wcsncpy(query.lfFaceName, name.c_str(), LF_FACESIZE - 1);
        bool found = false;
        HDC dc = ::GetDC(nullptr);
        ::EnumFontFamiliesExW(
            dc, &query, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
                *reinterpret_cast<bool*>(p) = true;
                return 0;
            },
            reinterpret_cast<LPARAM>(&found), 0);
        ::ReleaseDC(nullptr, dc);
        return found;
    };
    // The face asked for, then the usual Japanese interface faces, then
    // whatever the mapper offers for Shift-JIS.
    const std::wstring candidates[] = {Widen(wanted), L"MS UI Gothic", L"ＭＳ Ｐゴシック",
                                       L"MS PGothic", L"Meiryo UI", L"IPAPGothic", L"IPAGothic"};
    for (const std::wstring& name : candidates)
        if (installed(name)) {
            slot.reset(make(name));
            break;
        }
    // When no candidate is installed, the face asked for is requested anyway and the mapper
    // chooses.
    if (!slot) slot.reset(make(Widen(wanted)));
    // The stock font is not cached, so the next call for this face and DPI tries again.
    if (!slot) return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    return slot.get();
}

// Null for a form that is not a Win32Form.
HWND WindowOf(Form& form) {
    auto* w = dynamic_cast<Win32Form*>(&form);
    return w ? w->Hwnd() : nullptr;
}

}  // namespace keldo::ui::win32
