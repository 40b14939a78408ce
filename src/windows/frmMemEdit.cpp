#include "windows/frmMemEdit.h"

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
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
    // The memory rewrite comes with the engine's memory writer.
}

void frmMemEdit::Timer1_Timer() {}

void frmMemEdit::cmdBackMain_Click() {
    Timer1->SetEnabled(false);
    m_nav.BackToMain(kFormId);
}
void frmMemEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
