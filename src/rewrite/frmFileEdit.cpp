/*
 * Builds the save-file rewrite form, wires its buttons, file drop and close box to handlers, and
 * sets its captions from the string table. The path box is filled by typing, by a file dialog
 * filtered on the code file's target extension, or by the first dropped file. The rewrite button
 * plans a SaveFileRun, shows its notes and any refusal, then executes it and reports the outcome.
 * The back button, the close box and a clean write all return to the main window.
 */
#include "rewrite/frmFileEdit.h"

#include <variant>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "platform/Services.h"
#include "resources/Strings.h"
#include "runs/SaveFileRun.h"
#include "app/Navigator.h"
#include "ui/ControlIds.h"
#include "ui/Messages.h"

namespace keldo {

frmFileEdit::frmFileEdit(Navigator& nav) : m_nav(nav) {
    m_form = nav.Toolkit().CreateForm(ids::kFormFileEdit, 4365, 2325);
    auto& f = *m_form;
    f.SetCaption(LoadStr(3000));
    // acceptsFiles lets files be dropped on the box; each drop reaches txtSavFilePath_OLEDragDrop
    // through the onFilesDropped handler set below.
    txtSavFilePath = &f.AddTextBox(ids::kFile_txtSavFilePath, {120, 960, 4095, 300}, {.acceptsFiles = true, .font = ui::kDisplayFont});
    cmdCodeSearch = &f.AddButton(ids::kFile_cmdCodeSearch, {3480, 660, 700, 255});
    cmdFileEdit = &f.AddButton(ids::kFile_cmdFileEdit, {120, 1370, 1900, 380});
    cmdBackMain = &f.AddButton(ids::kFile_cmdBackMain, {2280, 1370, 1900, 380});
    cmdEnd = &f.AddButton(ids::kFile_cmdEnd, {2280, 1850, 1900, 380});
    lblSavFileName = &f.AddLabel(ids::kFile_lblSavFileName, {120, 360, 1500, 300}, ui::LabelStyle::Display, ui::kDisplayFont);
    Label1 = &f.AddLabel(ids::kFile_Label1, {120, 120, 2700, 180});
    Label2 = &f.AddLabel(ids::kFile_Label2, {120, 720, 3200, 180});

    cmdCodeSearch->onClick = [this] { cmdCodeSearch_Click(); };
    cmdFileEdit->onClick = [this] { cmdFileEdit_Click(); };
    cmdBackMain->onClick = [this] { cmdBackMain_Click(); };
    cmdEnd->onClick = [this] { cmdEnd_Click(); };
    txtSavFilePath->onFilesDropped = [this](const std::vector<std::string>& files) { txtSavFilePath_OLEDragDrop(files); };
    // The close box goes back to the main window, as the back button does.
    f.onCloseBox = [this] { cmdBackMain_Click(); };
    // Runs last, after every control pointer has been set, because it writes captions through
    // those pointers.
    Form_Load();
}

void frmFileEdit::Form_Load() {
    cmdEnd->SetCaption(LoadStr(1100));
    cmdBackMain->SetCaption(LoadStr(1101));
    Label1->SetCaption(LoadStr(3100));
    Label2->SetCaption(LoadStr(3101));
    cmdCodeSearch->SetCaption(LoadStr(3102));
    cmdFileEdit->SetCaption(LoadStr(3103));
}

void frmFileEdit::cmdCodeSearch_Click() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    // Any KeldoError thrown in this block is reported by the catch below, and the path box keeps
    // its text.
    try {
        const std::string ext = EditEngine::StrAfter(m_nav.LoadedCodeFile().CodeHeader.TargetFileName, ".");
        ui::FileDialogRequest req;
        req.title = LoadStr(3300);
        req.initialDirectory = m_nav.ProgramFolder();
        req.filters.emplace_back(LoadStr(3301) + ext + ")", "*." + ext);
        req.filterIndex = 1;
        const std::string chosen = dialogs.OpenFile(m_form.get(), req);
        if (!chosen.empty()) txtSavFilePath->SetText(chosen);
    } catch (const KeldoError& e) {
        ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
    }
}

void frmFileEdit::txtSavFilePath_OLEDragDrop(const std::vector<std::string>& files) {
    // A drop without files leaves the box as it was.
    if (!files.empty()) txtSavFilePath->SetText(files.front());
}

// The focus steps of the checks; a box the code file disabled cannot take the
// focus, and the check's message alone tells the user what is wrong.
void frmFileEdit::PathFocus(bool selectAll) {
    if (!txtSavFilePath->Enabled()) return;
    txtSavFilePath->SetFocus();
    if (selectAll) ui::TextSelectAll(*txtSavFilePath);
}

void frmFileEdit::cmdFileEdit_Click() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    // The run takes the path as typed, the name label's caption and the navigator's backup option.
    runs::SaveFileRun run(m_nav.Services().files, m_nav.LoadedCodeFile(),
                          {txtSavFilePath->Text(), lblSavFileName->Caption(), m_nav.FileBackupOption()});
    auto planned = run.Plan();
    // The notes are shown first, so they appear whether the plan is refused or goes on.
    ShowMessages(dialogs, m_form.get(), run.Notes());
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) {
        ShowMessages(dialogs, m_form.get(), refusal->messages);
        // An empty path only gets the focus. A missing file or a bad name also gets its text
        // selected, so typing replaces it. Other refusals leave the focus where it is.
        if (refusal->check == runs::Check::SavePathEmpty) PathFocus(false);
        if (refusal->check == runs::Check::SaveFileMissing || refusal->check == runs::Check::SaveFileName)
            PathFocus(true);
        return;
    }
    // planned holds a SaveFilePlan here, because the refusal case has already returned.
    const runs::SaveFileOutcome outcome = run.Execute(std::get<runs::SaveFilePlan>(planned));
    ShowMessages(dialogs, m_form.get(), runs::MessagesFor(outcome, m_nav.LoadedCodeFile()));
    // Only a write with no later errors leaves the window. Any other outcome keeps it open with
    // the path as it was.
    if (outcome.result == runs::SaveFileResult::Written && outcome.laterErrors.empty()) cmdBackMain_Click();
}

void frmFileEdit::cmdBackMain_Click() { m_nav.BackToMain(kFormId); }
void frmFileEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
