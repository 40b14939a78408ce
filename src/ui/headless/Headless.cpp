#include "ui/headless/Headless.h"

#include <chrono>
#include <thread>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "ui/Messages.h"

namespace keldo::ui::headless {

void HeadlessDialogs::MessageBox(Form*, const std::string& text, const std::string& title, Icon icon) {
    messages.push_back({text, title.empty() ? std::string("KELDO") : title, icon});
}

std::string HeadlessDialogs::OpenFile(Form*, const FileDialogRequest& request) {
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
    ended = true;
    throw ProgramEnded{};
}

void HeadlessToolkit::DoEvents() {
    if (fakeClockStepMs > 0) m_fakeNow += fakeClockStepMs;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

long long HeadlessToolkit::NowMilliseconds() {
    if (fakeClockStepMs > 0) return m_fakeNow;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void HeadlessToolkit::Raise(const std::function<void()>& handler) {
    if (!handler || ended) return;
    try {
        RunGuarded(dialogs, nullptr, handler);
    } catch (const ProgramEnded&) {
        ended = true;
    }
}

HeadlessForm::HeadlessForm(HeadlessToolkit& tk, int id, int width, int height)
    : m_tk(tk), m_id(id), m_width(width), m_height(height) {
    m_tk.forms[id] = this;
}

HeadlessForm::~HeadlessForm() {
    const auto it = m_tk.forms.find(m_id);
    if (it != m_tk.forms.end() && it->second == this) m_tk.forms.erase(it);
}

void HeadlessForm::Show() {
    const bool wasVisible = m_visible;
    m_visible = true;
    if (!wasVisible) m_tk.Raise(onActivate);
}

template <class T>
T& HeadlessForm::Add(int id, Rect r) {
    auto control = std::make_unique<T>(id);
    T& ref = *control;
    m_byId[id] = control.get();
    m_rects[id] = r;
    m_controls.push_back(std::move(control));
    return ref;
}

Label& HeadlessForm::AddLabel(int id, Rect r, LabelStyle style, const std::string& fontFace) {
    auto& l = Add<HLabel>(id, r);
    l.style = style;
    l.fontFace = fontFace;
    return l;
}

Button& HeadlessForm::AddButton(int id, Rect r) { return Add<HButton>(id, r); }

TextBox& HeadlessForm::AddTextBox(int id, Rect r, bool multiLine, bool acceptsFiles, const std::string& fontFace) {
    auto& t = Add<HTextBox>(id, r);
    t.multiLine = multiLine;
    t.acceptsFiles = acceptsFiles;
    t.fontFace = fontFace;
    return t;
}

OptionButton& HeadlessForm::AddOptionButton(int id, Rect r) { return Add<HOptionButton>(id, r); }
Frame& HeadlessForm::AddFrame(int id, Rect r) { return Add<HFrame>(id, r); }

MenuItem& HeadlessForm::AddMenuItem(int id, MenuItem* parent) {
    auto item = std::make_unique<HMenuItem>(id, parent);
    HMenuItem& ref = *item;
    m_byId[id] = item.get();
    m_controls.push_back(std::move(item));
    return ref;
}

Timer& HeadlessForm::AddTimer(int) {
    m_timers.push_back(std::make_unique<HTimer>());
    return *m_timers.back();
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
    m_selStart = 0;
    m_selLength = 0;
}

void HTextBox::SetFocus() { m_focus = true; }

void HTimer::SetInterval(long long ms) {
    if (ms < 0 || ms > 2147483647LL) throw KeldoError(kErrInvalidArgument, "timer interval out of range");
    m_interval = ms;
}

}  // namespace keldo::ui::headless
