/*
 * Builds the three rewrite windows for save files, process memory and the registry, each on a
 * toolkit form with a fixed form id and a client size in twips. Each constructor adds the controls
 * and keeps pointers to them. It then wires every click, file drop, timer tick and close box to a
 * member handler, and calls Form_Load last to fill the captions from the string table. Each back
 * button and close box returns through the Navigator with that window's own target constant, and
 * each end button ends the program through it.
 */
#include "windows/RewriteForms.h"

#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "base/KeldoError.h"
#include "ui/Messages.h"
#include "resources/Strings.h"
#include "shell/Navigator.h"
#include "ui/ControlIds.h"

namespace keldo {

namespace {
// The display font of the labels and the path box; the Win32 side falls back
// to a font that shows Japanese where this one is missing.
constexpr const char* kDisplayFont = "ＭＳ Ｐゴシック";
}  // namespace

// ---------------------------------------------------------------- frmFileEdit

frmFileEdit::frmFileEdit(Navigator& nav) : m_nav(nav) {
    // The client size is in twips: 4365 by 2325 is about 291 by 155 pixels at 96 DPI, where 15
    // twips make one pixel.
    m_form = nav.Toolkit().CreateForm(ids::kFormFileEdit, 4365, 2325);
    auto& f = *m_form;
    f.SetCaption(LoadStr(3000));
    txtSavFilePath = &f.AddTextBox(ids::kFile_txtSavFilePath, {120, 960, 4095, 300}, false, true, kDisplayFont);
    cmdCodeSearch = &f.AddButton(ids::kFile_cmdCodeSearch, {3480, 660, 700, 255});
    cmdFileEdit = &f.AddButton(ids::kFile_cmdFileEdit, {120, 1370, 1900, 380});
    cmdBackMain = &f.AddButton(ids::kFile_cmdBackMain, {2280, 1370, 1900, 380});
    cmdEnd = &f.AddButton(ids::kFile_cmdEnd, {2280, 1850, 1900, 380});
    lblSavFileName = &f.AddLabel(ids::kFile_lblSavFileName, {120, 360, 1500, 300}, ui::LabelStyle::Display, kDisplayFont);
    Label1 = &f.AddLabel(ids::kFile_Label1, {120, 120, 2700, 180});
    Label2 = &f.AddLabel(ids::kFile_Label2, {120, 720, 3200, 180});

    cmdCodeSearch->onClick = [this] { cmdCodeSearch_Click(); };
    cmdFileEdit->onClick = [this] { cmdFileEdit_Click(); };
    cmdBackMain->onClick = [this] { cmdBackMain_Click(); };
    cmdEnd->onClick = [this] { cmdEnd_Click(); };
    txtSavFilePath->onFilesDropped = [this](const std::vector<std::string>& files) { txtSavFilePath_OLEDragDrop(files); };
    // The close box goes back to the main window, as the back button does.
    f.onCloseBox = [this] { cmdBackMain_Click(); };
    // Form_Load dereferences the control pointers, so it must run after every Add call above has
    // set them.
    Form_Load();
}

void frmFileEdit::Form_Load() {
    // String ids 1100 and 1101 caption the end and back buttons, the same in all three windows.
    cmdEnd->SetCaption(LoadStr(1100));
    cmdBackMain->SetCaption(LoadStr(1101));
    Label1->SetCaption(LoadStr(3100));
    Label2->SetCaption(LoadStr(3101));
    cmdCodeSearch->SetCaption(LoadStr(3102));
    cmdFileEdit->SetCaption(LoadStr(3103));
}

void frmFileEdit::cmdCodeSearch_Click() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    try {
        // The extension is the part of the code file's target name after the dot. The filter then
        // reads as string 3301, the extension and a closing parenthesis, with the pattern "*."
        // plus the extension, so extension "sav" gives "*.sav".
        const std::string ext = EditEngine::StrAfter(DclKeldo::CodeHeader.TargetFileName, ".");
        ui::FileDialogRequest req;
        req.title = LoadStr(3300);
        req.initialDirectory = m_nav.ProgramFolder();
        req.filters.emplace_back(LoadStr(3301) + ext + ")", "*." + ext);
        req.filterIndex = 1;
        const std::string chosen = dialogs.OpenFile(m_form.get(), req);
        // An empty result leaves the path box as it was.
        if (!chosen.empty()) txtSavFilePath->SetText(chosen);
    } catch (const KeldoError& e) {
        // Only a KeldoError is reported here, by its number; any other exception leaves the
        // handler.
        ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
    }
}

void frmFileEdit::txtSavFilePath_OLEDragDrop(const std::vector<std::string>& files) {
    // A drop without files leaves the box as it was.
    if (!files.empty()) txtSavFilePath->SetText(files.front());
}

void frmFileEdit::cmdFileEdit_Click() {
    // The save-file rewrite comes with the engine's file writer.
}

// The back button and the close box both come here and tell the navigator which target this window
// edits.
void frmFileEdit::cmdBackMain_Click() { m_nav.BackToMain(DclKeldo::kTargetFile); }
void frmFileEdit::cmdEnd_Click() { m_nav.EndProgram(); }

// ----------------------------------------------------------------- frmMemEdit

frmMemEdit::frmMemEdit(Navigator& nav) : m_nav(nav) {
    // 4275 by 1695 twips, about 285 by 113 pixels at 96 DPI.
    m_form = nav.Toolkit().CreateForm(ids::kFormMemEdit, 4275, 1695);
    auto& f = *m_form;
    f.SetCaption(LoadStr(4000));
    cmdMemoryEdit = &f.AddButton(ids::kMem_cmdMemoryEdit, {120, 720, 1900, 380});
    cmdBackMain = &f.AddButton(ids::kMem_cmdBackMain, {2160, 720, 1900, 380});
    cmdEnd = &f.AddButton(ids::kMem_cmdEnd, {2160, 1200, 1900, 380});
    lblProcessName = &f.AddLabel(ids::kMem_lblProcessName, {1320, 230, 2775, 300}, ui::LabelStyle::Display, kDisplayFont);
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
    // The timer starts disabled with interval 0, so it cannot tick until other code sets both.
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
    // The timer stops first, so no tick reaches a window that is being left.
    Timer1->SetEnabled(false);
    m_nav.BackToMain(DclKeldo::kTargetProcess);
}
void frmMemEdit::cmdEnd_Click() { m_nav.EndProgram(); }

// ----------------------------------------------------------------- frmRegEdit

frmRegEdit::frmRegEdit(Navigator& nav) : m_nav(nav) {
    m_form = nav.Toolkit().CreateForm(ids::kFormRegEdit, 6555, 1230);
    auto& f = *m_form;
    f.SetCaption(LoadStr(6000));
    cmdRegistryEdit = &f.AddButton(ids::kReg_cmdRegistryEdit, {240, 700, 2000, 380});
    cmdBackMain = &f.AddButton(ids::kReg_cmdBackMain, {2280, 700, 2000, 380});
    cmdEnd = &f.AddButton(ids::kReg_cmdEnd, {4320, 700, 2000, 380});
    Label1 = &f.AddLabel(ids::kReg_Label1, {120, 240, 795, 180});
    lblRegistryKey = &f.AddLabel(ids::kReg_lblRegistryKey, {960, 240, 5500, 300}, ui::LabelStyle::Display, kDisplayFont);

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

void frmRegEdit::cmdRegistryEdit_Click() {
    // The registry rewrite comes with the registry window's run.
}

// This matches the other two windows, but hands the registry target to BackToMain.
void frmRegEdit::cmdBackMain_Click() { m_nav.BackToMain(DclKeldo::kTargetRegistry); }
void frmRegEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
