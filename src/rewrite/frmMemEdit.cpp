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
        if (m_waiting) cmdBackMain_Click();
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

bool frmMemEdit::RunPlan(bool showRefusal) {
    m_run = std::make_unique<runs::MemoryRun>(m_nav.Services().processes, m_nav.LoadedCodeFile());
    auto planned = m_run->Plan();
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) {
        if (showRefusal) ShowMessages(m_nav.Toolkit().CommonDialogs(), m_form.get(), refusal->messages);
        m_run.reset();
        m_plan.reset();
        return false;
    }
    m_plan = std::move(std::get<runs::MemoryPlan>(planned));
    return true;
}

void frmMemEdit::cmdMemoryEdit_Click() {
    if (m_nav.LoadedCodeFile().CodeHeader.SleepTime != 0) {
        DelayedRun();
        return;
    }
    if (!RunPlan(true)) return;
    const runs::MemoryOutcome outcome = m_run->Execute(*m_plan);
    const bool repeating = Timer1->Interval() != 0;
    ShowMessages(m_nav.Toolkit().CommonDialogs(), m_form.get(), runs::MessagesFor(outcome, m_nav.LoadedCodeFile(), repeating));
    if (outcome.result != EditEngine::kMemoryWritten) return;
    if (repeating) {
        m_passes = 1;
        ShowState(LoadStr(4206) + std::to_string(m_passes) + LoadStr(4207));
        Timer1->SetEnabled(true);
        return;
    }
    cmdBackMain_Click();
}

void frmMemEdit::ShowState(const std::string& state) {
    m_form->SetCaption(state.empty() ? LoadStr(4000) : LoadStr(4000) + " - " + state);
}

void frmMemEdit::DelayedRun() {
    auto& tk = m_nav.Toolkit();
    const int seconds = m_nav.LoadedCodeFile().CodeHeader.SleepTime;
    ShowMessages(tk.CommonDialogs(), m_form.get(), {runs::DelayMessage(seconds)});
    // A second press during the wait would start a second delayed run. The
    // keyboard goes to the way back, and the caption counts the seconds down.
    cmdMemoryEdit->SetEnabled(false);
    cmdBackMain->SetFocus();
    const long long start = tk.NowMilliseconds();
    long long shown = -1;
    m_waiting = true;
    for (long long left; (left = seconds * 1000LL - (tk.NowMilliseconds() - start)) > 0;) {
        const long long wholeSeconds = (left + 999) / 1000;
        if (wholeSeconds != shown) ShowState(std::to_string(shown = wholeSeconds) + LoadStr(4205));
        tk.DoEvents();
        // The window was closed (or went back): the wait ends, nothing is written.
        if (m_unloaded) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_waiting = false;
    ShowState({});
    runs::MemoryRun run(m_nav.Services().processes, m_nav.LoadedCodeFile());
    auto planned = run.Plan();
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) {
        // A data line that cannot be converted is reported and the program goes
        // on; a game that is not there fails the pass like a failed write.
        if (refusal->check == runs::Check::DataLine) {
            cmdMemoryEdit->SetEnabled(true);
            cmdMemoryEdit->SetFocus();
            ShowMessages(tk.CommonDialogs(), m_form.get(), refusal->messages);
            return;
        }
    } else {
        (void)run.Execute(std::get<runs::MemoryPlan>(planned));
    }
    // Written or not, the delayed run ends the program after its one pass.
    m_nav.EndProgram();
}

void frmMemEdit::Timer1_Timer() {
    if (!m_run || !m_plan) return;
    // The game has gone (or its memory cannot be written): the program ends,
    // saving its settings as every ending does.
    if (m_run->Execute(*m_plan).result != EditEngine::kMemoryWritten) m_nav.EndProgram();
    ShowState(LoadStr(4206) + std::to_string(++m_passes) + LoadStr(4207));
}

void frmMemEdit::cmdBackMain_Click() {
    Timer1->SetEnabled(false);
    m_unloaded = true;
    m_nav.BackToMain(kFormId);
}
void frmMemEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
