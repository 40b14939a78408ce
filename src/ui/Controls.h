// The control layer: small interfaces for the controls the forms are made of.
// ui/headless keeps them as plain objects; ui/win32 backs them with real windows.
// Positions and sizes are in twips (1440 to the inch, 15 to a pixel at 96 DPI).
// Texts are UTF-8.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resources/Message.h"

namespace keldo::ui {

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;  // twips
};

// The display font of the windows' name labels, path boxes and fields; the Win32
// side falls back to a font that shows Japanese where this one is missing.
inline constexpr const char* kDisplayFont = "ＭＳ Ｐゴシック";

// A control's font. The face empty: the window's default face; points 0: the
// window's default size of 9 points.
struct Font {
    Font() = default;
    Font(const char* fontFace, double fontPoints = 0) : face(fontFace), points(fontPoints) {}
    Font(std::string fontFace, double fontPoints = 0) : face(std::move(fontFace)), points(fontPoints) {}
    std::string face;
    double points = 0;
};

inline constexpr double kDefaultFontPoints = 9;

using Icon = MessageIcon;

class Control {
public:
    virtual ~Control() = default;
    virtual int Id() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};

// A control with a place of its own on the form, which can be hidden.
class VisibleControl : public Control {
public:
    virtual void SetVisible(bool visible) = 0;
    // False when the control or the frame that holds it is hidden.
    virtual bool Visible() const = 0;
};

class Label : public VisibleControl {
public:
    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Caption() const = 0;
};

class Button : public VisibleControl {
public:
    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Caption() const = 0;
    virtual void SetFocus() = 0;
    virtual bool HasFocus() const = 0;
    std::function<void()> onClick;
};

class TextBox : public VisibleControl {
public:
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
    virtual void SetFocus() = 0;
    virtual bool HasFocus() const = 0;
    virtual void Select(int start, int length) = 0;  // characters
    virtual int SelStart() const = 0;
    virtual int SelLength() const = 0;
    virtual void SetMaxLength(int characters) = 0;  // 0: no limit
    // Full paths of files dropped onto the box (only for boxes made to accept them).
    std::function<void(const std::vector<std::string>&)> onFilesDropped;
    // A typed character; set *keyAscii to 0 to swallow it.
    std::function<void(int* keyAscii)> onKeyPress;
};

// Selects the whole text of the box.
void TextSelectAll(TextBox& box);

class OptionButton : public VisibleControl {
public:
    virtual void SetCaption(const std::string& text) = 0;
    virtual void SetValue(bool on) = 0;
    virtual bool Value() const = 0;
    std::function<void()> onClick;
};

// Hiding a frame hides the option buttons placed in it.
class Frame : public VisibleControl {
public:
    virtual void SetCaption(const std::string& text) = 0;
};

class MenuItem : public Control {
public:
    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Caption() const = 0;
    virtual void SetChecked(bool checked) = 0;
    virtual bool Checked() const = 0;
    std::function<void()> onClick;
};

// A timer ticks on the user-interface thread while it is enabled and its interval is not 0.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void SetInterval(long long milliseconds) = 0;  // throws KeldoError 5 outside 0..2147483647
    virtual long long Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    std::function<void()> onTick;
};

enum class LabelStyle { Plain, Display };  // Display: white, single-line border

struct TextBoxStyle {
    bool multiLine = false;  // Enter starts a new line
    bool verticalScrollBar = false;
    bool acceptsFiles = false;  // files can be dropped onto it
    int maxLength = 0;          // characters; 0: no limit
    Font font = {};
    // A text the box must show whole (what it is made to hold, a date for
    // example): where the font would not fit it, the box takes a smaller size
    // of the same face. Empty: the font's own size.
    std::string wholeText = {};
};

// A top-level window. Controls are added once, right after creation, in tab order.
class Form {
public:
    virtual ~Form() = default;
    virtual void SetCaption(const std::string& text) = 0;
    virtual std::string Caption() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool Visible() const = 0;

    virtual Label& AddLabel(int id, Rect r, LabelStyle style = LabelStyle::Plain, const Font& font = {}) = 0;
    virtual Button& AddButton(int id, Rect r) = 0;
    virtual TextBox& AddTextBox(int id, Rect r, const TextBoxStyle& style = {}) = 0;
    // Option buttons added one after another form one group. In a frame, the
    // place is relative to the frame's.
    virtual OptionButton& AddOptionButton(int id, Rect r, Frame* frame = nullptr) = 0;
    virtual Frame& AddFrame(int id, Rect r) = 0;
    // parent nullptr: an entry of the menu bar.
    virtual MenuItem& AddMenuItem(int id, MenuItem* parent) = 0;
    virtual Timer& AddTimer(int id) = 0;

    // The window sends itself one Tab keystroke: the focus moves on as the Tab
    // key would move it, after the event being handled.
    virtual void SendTabKey() = 0;

    // Each activation (the window comes to the front).
    std::function<void()> onActivate;
    // The frame's close box.
    std::function<void()> onCloseBox;
    // The Esc key, wherever the focus is in the window (a multi-line box keeps it).
    std::function<void()> onEscape;
};

struct FileDialogRequest {
    std::string title;
    std::string initialDirectory;
    // Pairs of description and pattern, e.g. {"KELDOのﾌｧｲﾙ(*.kld)", "*.kld"}.
    std::vector<std::pair<std::string, std::string>> filters;
    int filterIndex = 1;  // 1-based: the entry preselected
    std::string fileName;
    std::string defaultExtension;
    // The filters from one text of "description|pattern|" entries.
    void SetFilter(std::string_view filter);
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box with an OK button; owner may be null. An empty title gives the application title.
    virtual void MessageBox(Form* owner, const std::string& text, const std::string& title, Icon icon) = 0;
    // The chosen full path, or empty when cancelled. The file need not exist.
    virtual std::string OpenFile(Form* owner, const FileDialogRequest& request) = 0;
    virtual std::string SaveFile(Form* owner, const FileDialogRequest& request) = 0;
};

// Creates forms and runs the program's event loop services.
class Toolkit {
public:
    virtual ~Toolkit() = default;
    // A hidden window whose client area is the given size in twips.
    virtual std::unique_ptr<Form> CreateForm(int id, int clientWidthTwips, int clientHeightTwips) = 0;
    virtual Dialogs& CommonDialogs() = 0;
    // Ends the program at once: no further handler runs. Never returns.
    [[noreturn]] virtual void EndProgram() = 0;
    // Handles pending window events (used by waits that must keep windows responsive).
    virtual void DoEvents() = 0;
    // Milliseconds from some fixed point, for waits.
    virtual long long NowMilliseconds() = 0;
};

}  // namespace keldo::ui
