/*
 * Implements the in-memory toolkit. Forms register themselves with the toolkit by id and own their
 * controls as plain objects. Events are raised by calling handlers through Raise, which applies
 * RunGuarded and turns ProgramEnded into the ended flag. Timers keep a due time on the toolkit's
 * clock; TickNext picks the earliest running timer of all forms and waits for it (or, with
 * fakeClockStepMs, jumps the fake clock) before raising its tick. Message boxes and file dialogs
 * are recorded on HeadlessDialogs, and file answers come from a queue.
 */
#include "ui/headless/Headless.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "resources/Strings.h"
#include "ui/Messages.h"

namespace keldo::ui::headless {

void HeadlessDialogs::MessageBox(Form* owner, const std::string& text, const std::string& title, Icon icon) {
    // An empty title becomes kAppTitle, as the Dialogs contract promises.
    messages.push_back({text, title.empty() ? kAppTitle : title, icon, owner});
}

std::string HeadlessDialogs::OpenFile(Form*, const FileDialogRequest& request) {
    // The request is recorded before any answer is taken, so a cancel for lack of answers still
    // appears in fileDialogs.
    fileDialogs.push_back({false, request});
    if (fileAnswers.empty()) return {};
    std::string answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::string HeadlessDialogs::SaveFile(Form*, const FileDialogRequest& request) {
    fileDialogs.push_back({true, request});
    if (fileAnswers.empty()) return {};
    std::string answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

HeadlessToolkit::HeadlessToolkit() = default;
HeadlessToolkit::~HeadlessToolkit() = default;

std::unique_ptr<Form> HeadlessToolkit::CreateForm(int id, int w, int h) {
    return std::make_unique<HeadlessForm>(*this, id, w, h);
}

void HeadlessToolkit::EndProgram() {
    // ended is set before the throw, so the end is noted even where a caller catches ProgramEnded
    // itself.
    ended = true;
    throw ProgramEnded{};
}

void HeadlessToolkit::DoEvents() {
    if (onDoEvents) onDoEvents();
    // With the fake clock, each call advances time by the step: with a step of 10, a 100 ms wait
    // on NowMilliseconds ends after 10 calls. Without it, a 1 ms sleep keeps real-time waits from
    // spinning.
    if (fakeClockStepMs > 0) m_fakeNow += fakeClockStepMs;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

long long HeadlessToolkit::NowMilliseconds() {
    // The fake clock starts at 0 and moves only through DoEvents and TickNext.
    if (fakeClockStepMs > 0) return m_fakeNow;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void HeadlessToolkit::Raise(const std::function<void()>& handler) {
    // Once the program has ended, no further handler runs.
    if (!handler || ended) return;
    try {
        RunGuarded(dialogs, nullptr, handler);
    } catch (const ProgramEnded&) {
        ended = true;
    }
}

bool HeadlessToolkit::TickNext(const std::function<bool()>& stop) {
    for (;;) {
        if (ended) return false;
        HTimer* next = nullptr;
        // Finds the earliest due time among running timers of all forms. Ties keep the first
        // found, by form id and then by the order the timers were added.
        for (const auto& [id, form] : forms)
            for (Timer* t : form->Timers()) {
                auto* timer = static_cast<HTimer*>(t);
                if (timer->Running() && (!next || timer->Due() < next->Due())) next = timer;
            }
        if (!next) return false;
        const long long now = NowMilliseconds();
        if (now >= next->Due()) {
            // The next due time counts from the actual tick: due 100, interval 50, reached at 130
            // gives a next due time of 180.
            next->Ticked(now);
            Raise(next->onTick);
            return true;
        }
        // stop is only asked when no tick is due, so a due tick is raised even after stop turns
        // true.
        if (stop && stop()) return false;
        if (fakeClockStepMs > 0) {
            // Jumping exactly to the due time makes the next pass raise the tick at once.
            m_fakeNow = next->Due();
        } else {
            // Short sleeps, so a stop request is seen soon after it comes.
            const long long wait = std::min<long long>(next->Due() - now, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
}

HeadlessForm::HeadlessForm(HeadlessToolkit& tk, int id, int width, int height)
    : m_tk(tk), m_id(id), m_width(width), m_height(height) {
    // A later form with the same id replaces this entry in the map.
    m_tk.forms[id] = this;
}

HeadlessForm::~HeadlessForm() {
    const auto it = m_tk.forms.find(m_id);
    // Only its own entry is erased, so a newer form with the same id stays registered.
    if (it != m_tk.forms.end() && it->second == this) m_tk.forms.erase(it);
}

void HeadlessForm::Show() {
    const bool wasVisible = m_visible;
    m_visible = true;
    // onActivate fires only when the form goes from hidden to shown; showing a visible form raises
    // nothing.
    if (!wasVisible) m_tk.Raise(onActivate);
}

template <class T>
T& HeadlessForm::Add(int id, Rect r) {
    // Each control is owned by m_controls in tab order and found by id through m_byId (a repeated
    // id replaces that lookup); its place is kept in m_rects.
    auto control = std::make_unique<T>(id);
    T& ref = *control;
    ref.form = this;
    m_byId[id] = control.get();
    m_rects[id] = r;
    m_controls.push_back(std::move(control));
    return ref;
}

Label& HeadlessForm::AddLabel(int id, Rect r, LabelStyle style, const Font& font) {
    auto& l = Add<HLabel>(id, r);
    l.style = style;
    l.font = font;
    return l;
}

Button& HeadlessForm::AddButton(int id, Rect r) { return Add<HButton>(id, r); }

TextBox& HeadlessForm::AddTextBox(int id, Rect r, const TextBoxStyle& style) {
    auto& t = Add<HTextBox>(id, r);
    t.style = style;
    return t;
}

OptionButton& HeadlessForm::AddOptionButton(int id, Rect r, Frame* frame) {
    // The group comes from the control added just before. Buttons 5202, 5203 and 5204 added in a
    // row all get group 5202; any other control in between starts a new group named by the next
    // button's id.
    const auto* previous = m_controls.empty() ? nullptr : dynamic_cast<HOptionButton*>(m_controls.back().get());
    auto& o = Add<HOptionButton>(id, r);
    o.group = previous ? previous->group : id;
    o.frame = dynamic_cast<HFrame*>(frame);
    return o;
}
Frame& HeadlessForm::AddFrame(int id, Rect r) { return Add<HFrame>(id, r); }

MenuItem& HeadlessForm::AddMenuItem(int id, MenuItem* parent) {
    // Menu items get no rect, so RectOf gives an empty Rect for them.
    auto item = std::make_unique<HMenuItem>(id, parent);
    HMenuItem& ref = *item;
    m_byId[id] = item.get();
    m_controls.push_back(std::move(item));
    return ref;
}

// Timers are found through Timers(), never by id.
Timer& HeadlessForm::AddTimer(int) {
    m_timers.push_back(std::make_unique<HTimer>(&m_tk));
    return *m_timers.back();
}

void HeadlessForm::SendTabKey() {
    // What can take the focus, in tab order: a shown and enabled text box or
    // button, and of an option group only its selected button.
    auto takesFocus = [](Control* c) {
        auto* v = dynamic_cast<VisibleControl*>(c);
        if (!v || !v->Visible() || !v->Enabled()) return false;
        if (auto* o = dynamic_cast<OptionButton*>(c)) return o->Value();
        return dynamic_cast<TextBox*>(c) != nullptr || dynamic_cast<Button*>(c) != nullptr;
    };
    std::vector<Control*> order;
    for (auto& c : m_controls)
        if (c.get() == m_focused || takesFocus(c.get())) order.push_back(c.get());
    if (order.empty()) return;
    std::size_t at = 0;
    while (at < order.size() && order[at] != m_focused) ++at;
    // From the focused control to the next one, round the end to the start.
    for (std::size_t step = 1; step <= order.size(); ++step) {
        // If nothing is focused, at equals the size and step 1 picks order[0]. With [A, B, C] and
        // B focused, step 1 picks C.
        Control* next = order[(at == order.size() ? step - 1 : at + step) % order.size()];
        if (takesFocus(next)) {
            // If no other control qualifies, the loop ends without moving the focus.
            m_focused = next;
            return;
        }
    }
}

Rect HeadlessForm::RectOf(int id) const {
    const auto it = m_rects.find(id);
    return it == m_rects.end() ? Rect{} : it->second;
}

std::vector<Timer*> HeadlessForm::Timers() {
    std::vector<Timer*> out;
    for (auto& t : m_timers) out.push_back(t.get());
    return out;
}

void HTextBox::SetText(const std::string& t) {
    m_text = t;
    // A new text leaves no selection.
    m_selStart = 0;
    m_selLength = 0;
}

void HeadlessForm::SelectInGroup(const HOptionButton& on) {
    for (auto& c : m_controls)
        if (auto* o = dynamic_cast<HOptionButton*>(c.get()); o && o != &on && o->group == on.group) o->m_value = false;
}

// Selecting this button clears every other button with the same group value on its form.
void HOptionButton::SetValue(bool on) {
    m_value = on;
    if (on && form) form->SelectInGroup(*this);
}

void HTextBox::SetFocus() {
    if (form) form->FocusOn(this);
}

void HButton::SetFocus() {
    if (form) form->FocusOn(this);
}

void HTextBox::Type(const std::string& t) {
    // Each character first passes through onKeyPress, which may change it or swallow it with 0.
    // Enter adds CR LF only in a multi-line box. The maximum length counts characters, not bytes:
    // with maxLength 3 and text "ab", typing "cd" gives "abc".
    for (const char32_t c : utf8::Decode(t)) {
        int key = static_cast<int>(c);
        if (onKeyPress) onKeyPress(&key);
        if (key == 0) continue;
        if (key == '\r') {
            if (!style.multiLine) continue;
            m_text += "\r\n";
            continue;
        }
        if (style.maxLength > 0 && static_cast<int>(utf8::Length(m_text)) >= style.maxLength) continue;
        utf8::Append(m_text, static_cast<char32_t>(key));
    }
}

void HTimer::SetInterval(long long ms) {
    // Values outside 0..2147483647 throw the error the Timer interface documents. A valid interval
    // restarts the count even while the timer is disabled.
    if (ms < 0 || ms > 2147483647LL) throw KeldoError(kErrInvalidArgument, "timer interval out of range");
    m_interval = ms;
    Restart();
}

void HTimer::SetEnabled(bool e) {
    // Only a change from disabled to enabled restarts the count; enabling a timer that is already
    // enabled keeps its due time.
    const bool starts = e && !m_enabled;
    m_enabled = e;
    if (starts) Restart();
}

void HTimer::Restart() {
    // The due time is now plus the interval: at 1000 with interval 250, the timer is due at 1250.
    // A timer made without a clock keeps its due time.
    if (m_clock) m_due = m_clock->NowMilliseconds() + m_interval;
}

}  // namespace keldo::ui::headless
