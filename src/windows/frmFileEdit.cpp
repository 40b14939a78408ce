#include "windows/frmFileEdit.h"

#include <optional>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "engine/FileCtrl.h"
#include "engine/SaveFile.h"
#include "platform/Os.h"
#include "resources/Strings.h"
#include "shell/Navigator.h"
#include "ui/ControlIds.h"
#include "ui/Messages.h"

namespace keldo {

frmFileEdit::frmFileEdit(Navigator& nav) : m_nav(nav) {
    m_form = nav.Toolkit().CreateForm(ids::kFormFileEdit, 4365, 2325);
    auto& f = *m_form;
    f.SetCaption(LoadStr(3000));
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
    try {
        const std::string ext = EditEngine::StrAfter(DclKeldo::CodeHeader.TargetFileName, ".");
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

void frmFileEdit::Box(const std::string& text, int titleId, bool information) {
    m_nav.Toolkit().CommonDialogs().MessageBox(m_form.get(), text, LoadStr(titleId),
                                               information ? ui::Icon::Information : ui::Icon::Exclamation);
}

void frmFileEdit::WriteErrorBox(int number) { Box(LoadStr(3203) + "\r\n" + LoadStr(1203) + std::to_string(number), 1206); }

void frmFileEdit::cmdFileEdit_Click() {
    const std::string path = txtSavFilePath->Text();
    if (path.empty()) {
        Box(Label2->Caption() + "\r\n" + LoadStr(1208), 1207);
        PathFocus(false);
        return;
    }
    if (!FileCtrl::FileExists(path)) {
        Box(path + "\r\n" + LoadStr(1202) + "\r\n\r\n" + LoadStr(1209), 1205);
        PathFocus(true);
        return;
    }
    if (!EditEngine::SaveFileNameMatches(path, lblSavFileName->Caption())) {
        Box(Label1->Caption() + LoadStr(3200) + "\r\n" + Label2->Caption() + LoadStr(3201), 1207);
        PathFocus(true);
        return;
    }
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    const std::string& timeStamp = DclKeldo::CodeHeader.TimeStamp;
    try {
        if (!timeStamp.empty() && EditEngine::FileTimeStamp(path) != timeStamp) {
            Box(LoadStr(3206), 3207);
            return;
        }
    } catch (const KeldoError& e) {
        ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
        return;
    }

    // Every data line and the checksum field are read in full before anything
    // is touched: bad input leaves the file, its attributes and an old backup
    // as they were. The message is the one the failing step would show.
    const std::string& checksumAddress = DclKeldo::CodeHeader.ChecksumAddress;
    const bool checksum = !checksumAddress.empty();
    EditEngine::ChecksumField field;
    std::vector<EditEngine::WritePlan> plans;
    try {
        if (checksum)
            field = EditEngine::ChecksumFieldRead(EditEngine::StrBefore(checksumAddress, "-"),
                                                  EditEngine::StrAfter(checksumAddress, "-"));
        plans = EditEngine::WritePlansRead(DclKeldo::DataLinesOfTable());
    } catch (const KeldoError& e) {
        WriteErrorBox(e.Number());
        return;
    }

    // From here on the saved attributes go back on every ending of the run.
    auto& os = platform::Sys();
    std::uint32_t saved = 0;
    bool attributesChanged = false;
    auto putBack = [&] {
        if (!attributesChanged) return true;
        try {
            os.FileAttributesSet(path, saved);
            return true;
        } catch (const KeldoError& e) {
            ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
            return false;
        }
    };
    const std::string backupPath = path + ".bak";
    const bool backup = m_nav.FileBackupOption();
    try {
        saved = os.FileAttributesGet(path);
        const std::uint32_t writable = saved & ~std::uint32_t{platform::kAttrReadOnly | platform::kAttrHidden};
        if (writable != saved) {
            os.FileAttributesSet(path, writable);
            attributesChanged = true;
        }
        if (backup) os.FileCopy(path, backupPath);
    } catch (const KeldoError& e) {
        ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
        putBack();
        return;
    }

    std::optional<EditEngine::SaveFileSession> file;
    // Before anything was written, a failure ends the run and the backup stays;
    // after, the file comes back from the backup, or the user is warned.
    auto writeFailure = [&](int number) {
        const bool written = file && file->Touched();
        file.reset();  // closed, so the backup can be copied over it
        WriteErrorBox(number);
        if (written) {
            if (backup) {
                try {
                    os.FileCopy(backupPath, path);
                    os.FileDelete(backupPath);
                } catch (const KeldoError& e) {
                    ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
                }
            } else {
                Box(LoadStr(3204) + "\r\n" + LoadStr(3205), 1206);
            }
        }
        putBack();
    };

    try {
        file.emplace(path, platform::FileAccess::ReadWrite);
        DclKeldo::DataLinePos = 0;
        // The checksum once, from the net change of every byte the data lines
        // touch, and written before the data.
        if (checksum) file->ChecksumWrite(field, file->ChecksumAfter(field, plans));
        for (const EditEngine::WritePlan& plan : plans) {
            file->Write(plan);
            ++DclKeldo::DataLinePos;
        }
    } catch (const KeldoError& e) {
        writeFailure(e.Number());
        return;
    }
    file.reset();

    Box(LoadStr(3202), 1212, true);
    try {
        if (backup) os.FileDelete(backupPath);
    } catch (const KeldoError& e) {
        ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
        putBack();
        return;
    }
    if (putBack()) cmdBackMain_Click();
}

void frmFileEdit::cmdBackMain_Click() { m_nav.BackToMain(kFormId); }
void frmFileEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
