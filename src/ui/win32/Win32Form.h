// A form is a top-level window; its controls are child windows it creates
// from the form's layout and whose events it turns into handler calls.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/Owner.h"
#include "platform/win32/Wide.h"
#include "ui/Controls.h"
#include "ui/win32/Win32Text.h"
#include "ui/win32/Win32Ui.h"
#include "ui/win32/WindowBase.h"

namespace keldo::ui::win32 {

using keldo::win32::BrushHandle;
using keldo::win32::Narrow;
using keldo::win32::Widen;

inline constexpr const wchar_t* kFormClass = L"KeldoForm";
// Posted by a form to itself when it has been activated: the activation
// handler may open a modal dialog, which must not happen inside WM_ACTIVATE.
inline constexpr UINT kMsgActivated = WM_APP + 1;

class Win32Form;

// How a control lays out its text, for fitting the text to the control.
enum class TextFit {
    None,    // shows data that may be cut (a display label cuts it visibly)
    Label,   // from its left edge, one line
    Button,  // centred between the edges of a push button
    Option,  // right of an option button's circle
    Frame,   // in the top edge of a frame
    Box,     // a text box: its whole text (TextBoxStyle::wholeText) between its margins
};

// What every child control shares: its window, its place in twips and its font.
class ChildWindow {
public:
    ChildWindow(Win32Form& form, int id, Rect rect, Font font)
        : m_form(form), m_id(id), m_rect(rect), m_font(std::move(font)) {}
    virtual ~ChildWindow() = default;
    HWND Window() const { return m_hwnd; }
    Rect Place() const { return m_rect; }
    // Shown by its own flag and by that of the frame that holds it.
    bool Shown() const { return m_shown && (m_frame == nullptr || m_frame->m_shown); }

protected:
    Win32Form& m_form;
    int m_id;
    Rect m_rect;  // in the form's client area
    Font m_font;
    HWND m_hwnd = nullptr;
    bool m_shown = true;
    const ChildWindow* m_frame = nullptr;
    TextFit m_fit = TextFit::None;
    std::wstring m_wholeText;  // for a text box: what it must show whole
    friend class Win32Form;
};

class Win32Label;
class Win32Button;
class Win32TextBox;
class Win32OptionButton;
class Win32MenuItem;
class Win32Timer;

class Win32Form : public Form, public WindowBase<Win32Form> {
public:
    Win32Form(Win32Toolkit& tk, int id, int clientWidthTwips, int clientHeightTwips);
    ~Win32Form() override;

    void SetCaption(const std::string& text) override { ::SetWindowTextW(m_hwnd, Widen(text).c_str()); }
    std::string Caption() const override { return Narrow(WindowText(m_hwnd)); }
    void Show() override;
    void Hide() override { ::ShowWindow(m_hwnd, SW_HIDE); }
    bool Visible() const override { return ::IsWindowVisible(m_hwnd) != FALSE; }

    Label& AddLabel(int id, Rect r, LabelStyle style, const Font& font) override;
    Button& AddButton(int id, Rect r) override;
    TextBox& AddTextBox(int id, Rect r, const TextBoxStyle& style) override;
    OptionButton& AddOptionButton(int id, Rect r, Frame* frame) override;
    Frame& AddFrame(int id, Rect r) override;
    MenuItem& AddMenuItem(int id, MenuItem* parent) override;
    Timer& AddTimer(int id) override;
    void SendTabKey() override;

    Win32Toolkit& Toolkit() { return m_tk; }
    // A menu entry was added or changed: the menu bar is laid out again, and
    // the window fitted around its client area, now if the window is on the
    // screen, else once when it is shown.
    void MenuChanged();
    void RememberFocus(HWND child) { m_lastFocus = child; }
    // Places the control for the current DPI with a font its text fits
    // (called again whenever its text changes).
    void Fit(ChildWindow& child);
    // Enter on a push button of the form that has the focus presses it;
    // false when the focus is not on one.
    bool PressFocusedButton();
    // Unchecks the other option buttons of the group that `on` belongs to.
    void SelectInGroup(Win32OptionButton& on);
    // Shows or hides every child window as its own flag and its frame's say.
    void ApplyVisibility();

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    // Creates a child window at its place for the current DPI, in tab order.
    HWND CreateChild(ChildWindow& child, const wchar_t* cls, DWORD style, DWORD exStyle, TextFit fit);
    // Every control of the form sees its focus come through here.
    static LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR form) noexcept;
    void ChildFocused(HWND child);
    ChildWindow* ChildOf(HWND hwnd) const;
    // The font the control's text fits at, starting from `font`, for a text
    // `room` pixels wide at most.
    HFONT FittingFont(const ChildWindow& child, HFONT font, int room);
    void Layout();
    // Sizes the window around its client area (and its menu bar); `center`
    // also places it in the middle of the screen that holds the cursor.
    void FitClientArea(bool center = false);
    void OnCommand(WPARAM wParam, LPARAM lParam);
    void OnActivate(WPARAM wParam);
    // The menu entries, drawn by the form with the program's font.
    void MeasureMenuItem(MEASUREITEMSTRUCT& measure);
    void DrawMenuItem(const DRAWITEMSTRUCT& draw);
    // The answer to WM_MENUCHAR: the entry of the menu whose access key was
    // pressed, to open or run (0: none has that key).
    LRESULT MenuAccessKey(wchar_t key, HMENU menu) const;
    // The focused push button becomes the default one (Enter), the others not.
    void MarkDefaultButton(HWND focus);
    // A display label's whole text as its tooltip, when the label cuts it.
    void AddLabelTip(HWND label);
    void OnLabelTip(NMTTDISPINFOW& request);
    // Keeps a new control for the form's life and hands it back.
    template <class Control>
    Control& Keep(std::unique_ptr<Control> control, bool optionButton = false) {
        m_afterOptionButton = optionButton;
        Control& ref = *control;
        m_children.push_back(std::move(control));
        return ref;
    }

    Win32Toolkit& m_tk;
    int m_id;
    int m_clientWidth, m_clientHeight;  // twips
    UINT m_dpi = 96;
    bool m_activationPosted = false;
    bool m_placed = false;
    bool m_menuPending = false;  // the menu changed while the window was hidden
    HWND m_lastFocus = nullptr;
    HMENU m_menuBar = nullptr;  // the window destroys it with itself
    bool m_afterOptionButton = false;  // option buttons added one after another form a group
    int m_groupNumber = 0;
    std::vector<std::unique_ptr<ChildWindow>> m_children;
    std::vector<std::unique_ptr<Win32MenuItem>> m_menuItems;
    std::vector<std::unique_ptr<Win32Timer>> m_timers;
    std::set<HWND> m_displayLabels;
    HWND m_tooltip = nullptr;  // owned by the form's window, which destroys it
    std::wstring m_tipText;    // the text the tooltip shows now
    BrushHandle m_white;
};

}  // namespace keldo::ui::win32
