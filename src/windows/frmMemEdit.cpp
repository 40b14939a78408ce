#include "windows/frmMemEdit.h"

#include <chrono>
#include <thread>
#include <vector>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "resources/Strings.h"
#include "shell/Navigator.h"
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

void frmMemEdit::cmdMemoryEdit_Click() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    try {
        if (DclKeldo::CodeHeader.SleepTime != 0) {
            DelayedRun();
            return;
        }
        switch (Pass()) {
        case EditEngine::kMemoryNoProcess:
            dialogs.MessageBox(m_form.get(), LoadStr(4202), LoadStr(1206), ui::Icon::Exclamation);
            return;
        case EditEngine::kMemoryWriteFailed:
            dialogs.MessageBox(m_form.get(), LoadStr(4201), LoadStr(1206), ui::Icon::Exclamation);
            return;
        default: break;
        }
        if (Timer1->Interval() != 0) {
            Timer1->SetEnabled(true);
            return;
        }
        dialogs.MessageBox(m_form.get(), LoadStr(4200), LoadStr(1212), ui::Icon::Information);
        cmdBackMain_Click();
    } catch (const KeldoError& e) {
        RunFailure(e.Number());
    }
}

void frmMemEdit::DelayedRun() {
    auto& tk = m_nav.Toolkit();
    const int seconds = DclKeldo::CodeHeader.SleepTime;
    tk.CommonDialogs().MessageBox(m_form.get(), std::to_string(seconds) + LoadStr(4203), LoadStr(4204),
                                  ui::Icon::Information);
    // A second press during the wait would start a second delayed run.
    cmdMemoryEdit->SetEnabled(false);
    const long long start = tk.NowMilliseconds();
    while (tk.NowMilliseconds() - start < seconds * 1000LL) {
        tk.DoEvents();
        // The window was closed (or went back): the wait ends, nothing is written.
        if (m_unloaded) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    try {
        Pass();
    } catch (const KeldoError& e) {
        cmdMemoryEdit->SetEnabled(true);
        RunFailure(e.Number());
        return;
    }
    // Written or not, the delayed run ends the program after its one pass.
    m_nav.EndProgram();
}

void frmMemEdit::Timer1_Timer() {
    int result = EditEngine::kMemoryWritten;
    try {
        result = Pass();
    } catch (const KeldoError& e) {
        // Lines that converted for the first pass convert for every pass; should
        // one not, the timer stops rather than report it at every tick.
        Timer1->SetEnabled(false);
        RunFailure(e.Number());
        return;
    }
    // The game has gone (or its memory cannot be written): the program ends,
    // saving its settings as every ending does.
    if (result != EditEngine::kMemoryWritten) m_nav.EndProgram();
}

int frmMemEdit::Pass() {
    DclKeldo::DataLinePos = 0;
    m_lastPass = EditEngine::MemoryPassWrite(DclKeldo::CodeHeader.TargetProcessName, DclKeldo::DataLinesOfTable());
    DclKeldo::DataLinePos = static_cast<std::int16_t>(m_lastPass.linesWritten);
    return m_lastPass.result;
}

void frmMemEdit::RunFailure(int number) {
    if (number == kErrFileNotFound) return;
    m_nav.Toolkit().CommonDialogs().MessageBox(m_form.get(), UnknownErrorText(number), LoadStr(1204),
                                               ui::Icon::Exclamation);
}

void frmMemEdit::cmdBackMain_Click() {
    Timer1->SetEnabled(false);
    m_unloaded = true;
    m_nav.BackToMain(kFormId);
}
void frmMemEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
