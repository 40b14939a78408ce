/*
 * Builds the registry rewrite form, wires its three buttons and close box to handlers, and sets
 * its captions from the string table. A press plans a RegistryRun against the navigator's registry
 * service and the loaded code file. A refusal shows its messages and stops before anything is
 * written. Otherwise the run executes, the outcome's messages are shown, and a written outcome
 * returns to the main window.
 */
#include "rewrite/frmRegEdit.h"

#include <variant>

#include "platform/Services.h"
#include "resources/Strings.h"
#include "runs/RegistryRun.h"
#include "app/Navigator.h"
#include "ui/ControlIds.h"
#include "ui/Messages.h"

namespace keldo {

frmRegEdit::frmRegEdit(Navigator& nav) : m_nav(nav) {
    m_form = nav.Toolkit().CreateForm(ids::kFormRegEdit, 6555, 1230);
    auto& f = *m_form;
    f.SetCaption(LoadStr(6000));
    cmdRegistryEdit = &f.AddButton(ids::kReg_cmdRegistryEdit, {240, 700, 2000, 380});
    cmdBackMain = &f.AddButton(ids::kReg_cmdBackMain, {2280, 700, 2000, 380});
    cmdEnd = &f.AddButton(ids::kReg_cmdEnd, {4320, 700, 2000, 380});
    Label1 = &f.AddLabel(ids::kReg_Label1, {120, 240, 795, 180});
    lblRegistryKey = &f.AddLabel(ids::kReg_lblRegistryKey, {960, 240, 5500, 300}, ui::LabelStyle::Display, ui::kDisplayFont);

    cmdRegistryEdit->onClick = [this] { cmdRegistryEdit_Click(); };
    cmdBackMain->onClick = [this] { cmdBackMain_Click(); };
    cmdEnd->onClick = [this] { cmdEnd_Click(); };
    f.onCloseBox = [this] { cmdBackMain_Click(); };
    Form_Load();
}

void frmRegEdit::Form_Load() {
    cmdEnd->SetCaption(LoadStr(1100));
    cmdBackMain->SetCaption(LoadStr(1101));
    Label1->SetCaption(LoadStr(6100));
    cmdRegistryEdit->SetCaption(LoadStr(6101));
}

// Forwards to RegistryRun, so the form and the run classify data text by the same rule.
std::string frmRegEdit::DataFormatCheck(const std::string& data) { return runs::RegistryRun::DataFormatCheck(data); }

void frmRegEdit::cmdRegistryEdit_Click() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    runs::RegistryRun run(m_nav.Services().registry, m_nav.LoadedCodeFile());
    auto planned = run.Plan();
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) {
        ShowMessages(dialogs, m_form.get(), refusal->messages);
        return;
    }
    const runs::RegistryOutcome outcome = run.Execute(std::get<runs::RegistryPlan>(planned));
    ShowMessages(dialogs, m_form.get(), runs::MessagesFor(outcome));
    // An outcome that wrote nothing leaves the window open for another try.
    if (outcome.written) cmdBackMain_Click();
}

void frmRegEdit::cmdBackMain_Click() { m_nav.BackToMain(kFormId); }
void frmRegEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
