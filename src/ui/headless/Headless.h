// In-memory controls: what the forms set can be read back, events are raised by
// calling the handlers, message boxes are recorded and file dialogs answered
// from a script. Used by the unit tests and by the command line.
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/Controls.h"

namespace keldo::ui::headless {

struct RecordedMessage {
    std::string text;
    std::string title;
    Icon icon;
    Form* owner = nullptr;
};

struct RecordedFileDialog {
    bool save = false;
    FileDialogRequest request;
};

class HeadlessDialogs : public Dialogs {
public:
    void MessageBox(Form* owner, const std::string& text, const std::string& title, Icon icon) override;
    std::string OpenFile(Form* owner, const FileDialogRequest& request) override;
    std::string SaveFile(Form* owner, const FileDialogRequest& request) override;

    std::vector<RecordedMessage> messages;
    std::vector<RecordedFileDialog> fileDialogs;
    // Answers for the next file dialogs, in order; an empty answer (or none left) cancels.
    std::deque<std::string> fileAnswers;
};

class HeadlessForm;
class HOptionButton;

class HeadlessToolkit : public Toolkit {
public:
    HeadlessToolkit();
    ~HeadlessToolkit() override;
    std::unique_ptr<Form> CreateForm(int id, int clientWidthTwips, int clientHeightTwips) override;
    ui::Dialogs& CommonDialogs() override { return dialogs; }
    [[noreturn]] void EndProgram() override;
    void DoEvents() override;
    long long NowMilliseconds() override;

    // Runs an event handler the way a window's event dispatch would: the end of
    // the program is noted in `ended` and does not travel further; any other
    // exception shows the general error message.
    void Raise(const std::function<void()>& handler);

    // The timers' clock: waits until the enabled timer due first (interval not
    // 0) is due, then raises its tick. False without a tick when no timer runs,
    // the program has ended, or stop() turns true while waiting. With the fake
    // clock the wait is a jump of the clock.
    bool TickNext(const std::function<bool()>& stop = {});
    // Called by every DoEvents, for a command line that reacts to its own events
    // (an interrupt) while a form waits.
    std::function<void()> onDoEvents;

    HeadlessDialogs dialogs;
    bool ended = false;
    // Forms alive now, by id (the most recent one of each id).
    std::map<int, HeadlessForm*> forms;
    // Advanced by DoEvents when set, so waits end without real time passing.
    long long fakeClockStepMs = 0;

private:
    long long m_fakeNow = 0;
};

class HeadlessForm : public Form {
public:
    HeadlessForm(HeadlessToolkit& tk, int id, int width, int height);
    ~HeadlessForm() override;
    void SetCaption(const std::string& text) override { m_caption = text; }
    std::string Caption() const override { return m_caption; }
    void Show() override;
    void Hide() override { m_visible = false; }
    bool Visible() const override { return m_visible; }
    Label& AddLabel(int id, Rect r, LabelStyle style, const Font& font) override;
    Button& AddButton(int id, Rect r) override;
    TextBox& AddTextBox(int id, Rect r, const TextBoxStyle& style) override;
    OptionButton& AddOptionButton(int id, Rect r, Frame* frame) override;
    Frame& AddFrame(int id, Rect r) override;
    MenuItem& AddMenuItem(int id, MenuItem* parent) override;
    Timer& AddTimer(int id) override;
    // Moves the focus at once: there is no queue to wait for.
    void SendTabKey() override;
    void SelectInGroup(const HOptionButton& on);

    // The control that has the focus (nullptr: none).
    Control* Focused() const { return m_focused; }
    void FocusOn(Control* control) { m_focused = control; }

    // Finds a control by id (nullptr when there is none).
    template <class T>
    T* Find(int id) {
        const auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : dynamic_cast<T*>(it->second);
    }
    Rect RectOf(int id) const;
    int Id() const { return m_id; }
    int ClientWidth() const { return m_width; }
    int ClientHeight() const { return m_height; }
    // Every timer of the form.
    std::vector<Timer*> Timers();

private:
    template <class T>
    T& Add(int id, Rect r);
    HeadlessToolkit& m_tk;
    int m_id, m_width, m_height;
    std::string m_caption;
    bool m_visible = false;
    std::vector<std::unique_ptr<Control>> m_controls;
    std::vector<std::unique_ptr<Timer>> m_timers;
    std::map<int, Control*> m_byId;
    std::map<int, Rect> m_rects;
    Control* m_focused = nullptr;
};

// Plain-object controls (public so tests can inspect them).
template <class Base>
class HControl : public Base {
public:
    explicit HControl(int id) : m_id(id) {}
    int Id() const override { return m_id; }
    void SetEnabled(bool e) override { m_enabled = e; }
    bool Enabled() const override { return m_enabled; }
    int m_id;
    bool m_enabled = true;
};

class HFrame;

// A control with a place on the form: it can be hidden, alone or with its frame.
template <class Base>
class HPlaced : public HControl<Base> {
public:
    using HControl<Base>::HControl;
    void SetVisible(bool v) override { m_visible = v; }
    bool Visible() const override;
    bool m_visible = true;
    HFrame* frame = nullptr;  // the frame it was placed in
    HeadlessForm* form = nullptr;
};

template <class Base>
class HCaptioned : public HPlaced<Base> {
public:
    using HPlaced<Base>::HPlaced;
    void SetCaption(const std::string& t) override { m_caption = t; }
    std::string m_caption;
};

class HLabel : public HCaptioned<Label> {
public:
    using HCaptioned::HCaptioned;
    std::string Caption() const override { return m_caption; }
    LabelStyle style = LabelStyle::Plain;
    Font font;
};

class HButton : public HCaptioned<Button> {
public:
    using HCaptioned::HCaptioned;
    std::string Caption() const override { return m_caption; }
    void SetFocus() override;
    bool HasFocus() const override { return form && form->Focused() == this; }
};

class HTextBox : public HPlaced<TextBox> {
public:
    using HPlaced::HPlaced;
    void SetText(const std::string& t) override;
    std::string Text() const override { return m_text; }
    void SetFocus() override;
    bool HasFocus() const override { return form && form->Focused() == this; }
    void Select(int start, int length) override { m_selStart = start, m_selLength = length; }
    int SelStart() const override { return m_selStart; }
    int SelLength() const override { return m_selLength; }
    void SetMaxLength(int n) override { style.maxLength = n; }
    // What a user typing would get: the text cut at the maximum length, as the
    // window's own box refuses further characters.
    void Type(const std::string& t);
    std::string m_text;
    int m_selStart = 0, m_selLength = 0;
    TextBoxStyle style;
};

class HOptionButton : public HCaptioned<OptionButton> {
public:
    using HCaptioned::HCaptioned;
    // Selecting one clears the others of its group.
    void SetValue(bool on) override;
    bool Value() const override { return m_value; }
    bool m_value = false;
    int group = 0;  // option buttons added one after another share a group
};

class HFrame : public HCaptioned<Frame> {
public:
    using HCaptioned::HCaptioned;
};

class HMenuItem : public HControl<MenuItem> {
public:
    HMenuItem(int id, MenuItem* parentItem) : HControl(id), parent(parentItem) {}
    void SetCaption(const std::string& t) override { m_caption = t; }
    std::string Caption() const override { return m_caption; }
    std::string m_caption;
    void SetChecked(bool c) override { m_checked = c; }
    bool Checked() const override { return m_checked; }
    MenuItem* parent;
    bool m_checked = false;
};

template <class Base>
bool HPlaced<Base>::Visible() const {
    return m_visible && (frame == nullptr || frame->Visible());
}

class HTimer : public Timer {
public:
    explicit HTimer(HeadlessToolkit* clock = nullptr) : m_clock(clock) {}
    void SetInterval(long long ms) override;
    long long Interval() const override { return m_interval; }
    void SetEnabled(bool e) override;
    bool Enabled() const override { return m_enabled; }
    // When the next tick is due (toolkit milliseconds); meaningful while it runs.
    long long Due() const { return m_due; }
    bool Running() const { return m_enabled && m_interval > 0; }
    // The tick has been raised: the next one is an interval later.
    void Ticked(long long now) { m_due = now + m_interval; }
    long long m_interval = 0;
    bool m_enabled = false;

private:
    // Enabling, or a new interval, starts the count again, as a window timer does.
    void Restart();
    HeadlessToolkit* m_clock;
    long long m_due = 0;
};

}  // namespace keldo::ui::headless
