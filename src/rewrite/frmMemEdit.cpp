#include "rewrite/frmMemEdit.h"

#include <chrono>
#include <thread>

#include <variant>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "platform/Services.h"
#include "resources/Strings.h"
#include "app/Navigator.h"
#include "ui/ControlIds.h"
#include "ui/Messages.h"

namespace keldo {

frmMemEdit::frmMemEdit(Navigator& nav) : m_nav(nav) {
    m_form = nav.Toolkit().CreateForm(ids::kFormMemEdit, 4275, 1695);
    auto& f = *m_form;
    f.SetCaption(LoadStr(4000));
    cmdMemoryEdit = &f.AddButton(ids::kMem_cmdMemoryEdit, {120, 720, 1900, 380});
    cmdBackMain = &f.AddButton(ids::kMem_cmdBackMain, {2160, 720, 1900, 380});
    cmdEnd = &f.AddButton(ids::kMem_cmdEnd, {2160, 1200, 1900, 380});
    lblProcessName = &f.AddLabel(ids::kMem_lblProcessName, {1320, 230, 2775, 300}, ui::LabelStyle::Display, ui::kDisplayFont);
    Label1 = &f.AddLabel(ids::kMem_Label1, {120, 240, 1100, 180});
    Timer1 = &f.AddTimer(ids::kMem_Timer1);

    cmdMemoryEdit->onClick = [this] { cmdMemoryEdit_Click(); };
    cmdBackMain->onClick = [this] { cmdBackMain_Click(); };
    cmdEnd->onClick = [this] { cmdEnd_Click(); };
    Timer1->onTick = [this] { Timer1_Timer(); };
    f.onCloseBox = [this] { cmdBackMain_Click(); };
    // Esc gives up a delayed run's wait, as the way back does.
    f.onEscape = [this] {
        if (m_session && m_session->State() == runs::SessionState::Waiting) cmdBackMain_Click();
    };
    Form_Load();
}

void frmMemEdit::Form_Load() {
    Timer1->SetEnabled(false);
    Timer1->SetInterval(0);
    cmdEnd->SetCaption(LoadStr(1100));
    cmdBackMain->SetCaption(LoadStr(1101));
    Label1->SetCaption(LoadStr(4100));
    cmdMemoryEdit->SetCaption(LoadStr(4101));
}

void frmMemEdit::Show(const std::vector<Message>& messages) {
    ShowMessages(m_nav.Toolkit().CommonDialogs(), m_form.get(), messages);
}

void frmMemEdit::cmdMemoryEdit_Click() {
    // Each press is a run of its own; a press while the timer repeats makes
    // another single pass at once and leaves the timer running.
    m_session = std::make_unique<runs::MemorySession>(m_nav.Services().processes, m_nav.LoadedCodeFile(),
                                                      runs::MemorySessionOptions{0, Timer1->Interval(), 0});
    if (const auto notice = m_session->DelayNotice()) {
        Show({*notice});
        DelayedRun();
        return;
    }
    const runs::SessionStep step = m_session->Start(m_nav.Toolkit().NowMilliseconds());
    Show(step.messages);
    switch (step.end) {
    case runs::SessionEnd::None:
        ShowState(LoadStr(4206) + std::to_string(m_session->Passes()) + LoadStr(4207));
        Timer1->SetEnabled(true);
        break;
    case runs::SessionEnd::Done: cmdBackMain_Click(); break;
    default: Timer1->SetEnabled(false); break;
    }
}

void frmMemEdit::ShowState(const std::string& state) {
    m_form->SetCaption(state.empty() ? LoadStr(4000) : LoadStr(4000) + " - " + state);
}

void frmMemEdit::DelayedRun() {
    auto& tk = m_nav.Toolkit();
    // A second press during the wait would start a second delayed run. The
    // keyboard goes to the way back, and the caption counts the seconds down.
    cmdMemoryEdit->SetEnabled(false);
    cmdBackMain->SetFocus();
    runs::MemorySession& session = *m_session;
    (void)session.Start(tk.NowMilliseconds());
    long long shown = -1;
    for (long long left; (left = session.Due() - tk.NowMilliseconds()) > 0;) {
        const long long wholeSeconds = (left + 999) / 1000;
        if (wholeSeconds != shown) ShowState(std::to_string(shown = wholeSeconds) + LoadStr(4205));
        tk.DoEvents();
        // The window was closed (or went back, or Esc): the wait ends, nothing is written.
        if (session.State() != runs::SessionState::Waiting) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ShowState({});
    const runs::SessionStep step = session.Pass(tk.NowMilliseconds());
    if (step.end == runs::SessionEnd::EndProgram) m_nav.EndProgram();
    // A data line that cannot be converted is reported and the program goes on.
    cmdMemoryEdit->SetEnabled(true);
    cmdMemoryEdit->SetFocus();
    Show(step.messages);
}

void frmMemEdit::Timer1_Timer() {
    if (!m_session || m_session->State() != runs::SessionState::Repeating) return;
    // The game has gone (or its memory cannot be written): the program ends,
    // saving its settings as every ending does.
    if (m_session->Pass(m_nav.Toolkit().NowMilliseconds()).end == runs::SessionEnd::EndProgram) m_nav.EndProgram();
    ShowState(LoadStr(4206) + std::to_string(m_session->Passes()) + LoadStr(4207));
}

void frmMemEdit::cmdBackMain_Click() {
    Timer1->SetEnabled(false);
    // A wait in progress ends without writing.
    if (m_session) m_session->Stop();
    m_nav.BackToMain(kFormId);
}
void frmMemEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
