/*
 * Runs the main window: Build creates the form, buttons and menus and wires each to a handler;
 * Form_Load refuses a second running copy, sets the captions from the string table and reads the
 * settings file; Form_Activate then opens a start-up file or, when the settings ask for it, the
 * open dialog. Every way to a code file ends in OpenCodeFile, which drops earlier rewrite windows,
 * loads and checks the file and hands an accepted one to the navigator. The settings fields are
 * shared: ConfigLoad fills them and the menu checks, the handlers read them, and ConfigSave on
 * unload writes the first four lines back.
 */
#include "shell/frmKeldo.h"

#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "engine/FileCtrl.h"
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "platform/Services.h"
#include "ui/Messages.h"
#include "resources/Strings.h"
#include "resources/Version.h"
#include "app/Navigator.h"
#include "ui/ControlIds.h"

namespace keldo {

using EditEngine::PathDirectory;
using EditEngine::PathJoin;
using EditEngine::StrAfter;
using EditEngine::StrBetween;

// The form and every control pointer are set once construction returns; the handlers rely on them
// not being null.
frmKeldo::frmKeldo(Navigator& nav) : m_nav(nav) { Build(); }
frmKeldo::~frmKeldo() = default;

void frmKeldo::Build() {
    m_form = m_nav.Toolkit().CreateForm(ids::kFormKeldo, 4410, 1230);
    auto& f = *m_form;
    f.SetCaption(kAppTitle);
    cmdCodeOpen = &f.AddButton(ids::kKeldo_cmdCodeOpen, {120, 480, 2000, 600});
    cmdEnd = &f.AddButton(ids::kKeldo_cmdEnd, {2280, 480, 2000, 600});
    mnuFile = &f.AddMenuItem(ids::kKeldo_mnuFile, nullptr);
    mnuCodeOpen = &f.AddMenuItem(ids::kKeldo_mnuCodeOpen, mnuFile);
    mnuEnd = &f.AddMenuItem(ids::kKeldo_mnuEnd, mnuFile);
    mnuEdit = &f.AddMenuItem(ids::kKeldo_mnuEdit, nullptr);
    mnuCodeEdit[0] = &f.AddMenuItem(ids::kKeldo_mnuCodeEdit0, mnuEdit);
    mnuCodeEdit[1] = &f.AddMenuItem(ids::kKeldo_mnuCodeEdit1, mnuEdit);
    mnuCodeEdit[2] = &f.AddMenuItem(ids::kKeldo_mnuCodeEdit2, mnuEdit);
    mnuSetUp = &f.AddMenuItem(ids::kKeldo_mnuSetUp, nullptr);
    mnuSaveDir = &f.AddMenuItem(ids::kKeldo_mnuSaveDir, mnuSetUp);
    mnuLoadOption = &f.AddMenuItem(ids::kKeldo_mnuLoadOption, mnuSetUp);
    mnuFileBackup = &f.AddMenuItem(ids::kKeldo_mnuFileBackup, mnuSetUp);
    mnuHelp = &f.AddMenuItem(ids::kKeldo_mnuHelp, nullptr);
    mnuHtml = &f.AddMenuItem(ids::kKeldo_mnuHtml, mnuHelp);
    mnuVersion = &f.AddMenuItem(ids::kKeldo_mnuVersion, mnuHelp);

    cmdCodeOpen->onClick = [this] { cmdCodeOpen_Click(); };
    cmdEnd->onClick = [this] { cmdEnd_Click(); };
    mnuCodeOpen->onClick = [this] { mnuCodeOpen_Click(); };
    mnuEnd->onClick = [this] { mnuEnd_Click(); };
    // i is captured by value, so each of the three edit menu items passes its own index, 0, 1 or
    // 2.
    for (int i = 0; i < 3; ++i) mnuCodeEdit[i]->onClick = [this, i] { mnuCodeEdit_Click(i); };
    mnuSaveDir->onClick = [this] { mnuSaveDir_Click(); };
    mnuLoadOption->onClick = [this] { mnuLoadOption_Click(); };
    mnuFileBackup->onClick = [this] { mnuFileBackup_Click(); };
    mnuHtml->onClick = [this] { mnuHtml_Click(); };
    mnuVersion->onClick = [this] { mnuVersion_Click(); };
    f.onActivate = [this] { Form_Activate(); };
    // The close box ends the program the way the end button does.
    f.onCloseBox = [this] { cmdEnd_Click(); };
}

void frmKeldo::Form_Load() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    try {
        platform::System& system = m_nav.Services().system;
        // When another copy already holds the single-instance claim, StartedAlone reports false
        // from here on, and the toolkit is asked to end the program once the box is closed.
        if (!system.AcquireSingleInstance()) {
            m_startedAlone = false;
            dialogs.MessageBox(m_form.get(), LoadStr(2202), LoadStr(2203), ui::Icon::Critical);
            m_nav.Toolkit().EndProgram();
        }
        HostOsName = DclKeldo::HostOsNameFor(system.WindowsPlatformId());

        mnuFile->SetCaption(LoadStr(2000));
        mnuCodeOpen->SetCaption(LoadStr(2001));
        mnuEnd->SetCaption(LoadStr(2002));
        mnuEdit->SetCaption(LoadStr(2003));
        mnuCodeEdit[0]->SetCaption(LoadStr(2004));
        mnuCodeEdit[1]->SetCaption(LoadStr(2005));
        mnuCodeEdit[2]->SetCaption(LoadStr(2012));
        mnuSetUp->SetCaption(LoadStr(2006));
        mnuSaveDir->SetCaption(LoadStr(2007));
        mnuLoadOption->SetCaption(LoadStr(2008));
        mnuFileBackup->SetCaption(LoadStr(2013));
        mnuHelp->SetCaption(LoadStr(2009));
        mnuHtml->SetCaption(LoadStr(2010));
        mnuVersion->SetCaption(LoadStr(2011));
        cmdCodeOpen->SetCaption(LoadStr(2100));
        cmdEnd->SetCaption(LoadStr(1100));

        // The settings file lies in the program's folder; that folder is also the fallback for
        // LASTPATH in the open dialog, in ConfigLoad and in ConfigSave.
        ConfigPath = PathJoin(system.ProgramDirectory(), "KELDO.CFG");
        ConfigLoad();
    } catch (const KeldoError& e) {
        ShowRunTimeError(dialogs, m_form.get(), e.Number(), true);
    }
}

void frmKeldo::Form_Activate() {
    if (!StartFile.empty()) {
        // A file handed over at start (dropped on the program, "open with", a
        // shortcut) is what the user wants open: no open dialog on top of it.
        // Cleared first, as below.
        const std::string file = std::move(StartFile);
        StartFile.clear();
        ONLOAD_FILEOPEN = false;
        OpenCodeFile(file);
        return;
    }
    // Only ConfigLoad sets this, from an "#OnLoad_FileOpen:TRUE" line, so without a settings file
    // no dialog opens at start.
    if (!ONLOAD_FILEOPEN) return;
    // Cleared first: the dialog itself activates and deactivates the window.
    ONLOAD_FILEOPEN = false;
    cmdCodeOpen_Click();
}

void frmKeldo::Form_Unload() { ConfigSave(); }

void frmKeldo::cmdEnd_Click() { m_nav.EndProgram(); }

// The code file opened before is gone with its rewrite window.
void frmKeldo::FormInit() { m_nav.UnloadRewriteWindows(); }

void frmKeldo::cmdCodeOpen_Click() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    try {
        // The dialog starts in the last folder only when one is known and the settings file said
        // "#LastPath_Load:TRUE" at load; otherwise it starts in the settings file's folder.
        if (LASTPATH.empty() || !LASTPATH_LOAD) LASTPATH = PathDirectory(ConfigPath);

        ui::FileDialogRequest req;
        req.title = LoadStr(2300);
        req.initialDirectory = LASTPATH;
        req.SetFilter(LoadStr(1301) + LoadStr(1302) + LoadStr(1303));
        // Selects the second entry of the filter built from the three joined strings.
        req.filterIndex = 2;
        OpenCodeFile(dialogs.OpenFile(m_form.get(), req));
    } catch (const KeldoError& e) {
        ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
    }
}

void frmKeldo::OpenCodeFile(const std::string& chosen) {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    try {
        LASTPATH = PathDirectory(chosen);
        // Runs before the cancel check, so even a cancelled dialog leaves no earlier code file's
        // rewrite window loaded.
        FormInit();
        if (chosen.empty()) return;  // cancelled: nothing to say

        platform::Services& services = m_nav.Services();
        DclKeldo::LoadContext ctx{dialogs, m_form.get(), services.registry, services.system, HostOsName};
        // CodeFileLoad shows its own messages for a refused file; only an accepted one is handed
        // on to a rewrite window.
        DclKeldo::Loaded loaded = DclKeldo::CodeFileLoad(ctx, services.files, chosen);
        if (loaded.accepted) m_nav.ShowRewriteWindow(std::move(loaded.file));
    } catch (const KeldoError& e) {
        ShowRunTimeError(dialogs, m_form.get(), e.Number(), false);
    }
}

// The three options only flip their check marks here; ConfigSave reads the marks when the window
// unloads.
void frmKeldo::mnuSaveDir_Click() { mnuSaveDir->SetChecked(!mnuSaveDir->Checked()); }
void frmKeldo::mnuLoadOption_Click() { mnuLoadOption->SetChecked(!mnuLoadOption->Checked()); }
void frmKeldo::mnuFileBackup_Click() { mnuFileBackup->SetChecked(!mnuFileBackup->Checked()); }

void frmKeldo::mnuCodeEdit_Click(int index) {
    m_nav.SetCodeEditKind(static_cast<std::int16_t>(index));
    m_nav.ShowWindow(ids::kFormCodeEdit);
}

void frmKeldo::mnuHtml_Click() {
    platform::Services& services = m_nav.Services();
    const std::string path = PathJoin(services.system.ProgramDirectory(), "Htm_help\\index.htm");
    // Nothing to open it with, or no page there: the box says where the page
    // should be, so the user can open it by hand or see that it is missing.
    if (!FileCtrl::FileShellOpen(services.files, services.system, path))
        m_nav.Toolkit().CommonDialogs().MessageBox(m_form.get(), LoadStr(2206) + "\r\n" + LoadStr(2210) + "\r\n" + path,
                                                   LoadStr(1205), ui::Icon::Exclamation);
}

void frmKeldo::mnuVersion_Click() {
    // Minor and revision are joined with no separator between them: major 1, minor 2, revision 3
    // show as "1.23".
    const std::string text = LoadStr(2207) + std::to_string(KELDO_VERSION_MAJOR) + "." +
                             std::to_string(KELDO_VERSION_MINOR) + std::to_string(KELDO_VERSION_REVISION);
    m_nav.Toolkit().CommonDialogs().MessageBox(m_form.get(), text, kAppTitle, ui::Icon::None);
}

void frmKeldo::ConfigLoad() {
    platform::Files& files = m_nav.Services().files;
    if (!FileCtrl::FileExists(files, ConfigPath)) {
        ConfigPresent = false;
        return;
    }
    try {
        // A read failure other than a missing file propagates to the caller after the lines are
        // cleared and the file is marked absent.
        ConfigLines = FileCtrl::TextFileRead(files, ConfigPath);
    } catch (const KeldoError& e) {
        ConfigLines.clear();
        ConfigPresent = false;
        // A file that vanished since the look-up counts as absent.
        if (e.Number() == kErrFileNotFound) return;
        throw;
    }
    ConfigPresent = true;
    // Both flags are reset before the loop, so a missing line, or one holding anything but TRUE,
    // leaves them false; the menu checks are only ever set here, never cleared.
    LASTPATH_LOAD = false;
    ONLOAD_FILEOPEN = false;
    for (const std::string& line : ConfigLines) {
        if (line.empty()) continue;
        // Keys and values are compared upper-cased, so "#LastPath_Load:True" gives the key
        // LASTPATH_LOAD, the value "True" and on = true. Lines with other keys are kept in
        // ConfigLines but ignored.
        const std::string key = utf8::Upper(StrBetween(line, "#", ":"));
        const std::string value = StrAfter(line, ":");
        const bool on = utf8::Upper(value) == "TRUE";
        if (key == "LASTPATH_LOAD") {
            if (on) mnuSaveDir->SetChecked(true);
            LASTPATH_LOAD = on;
        } else if (key == "LASTPATH") {
            // A non-empty value is kept exactly as written; an empty one falls back to the
            // settings file's folder.
            LASTPATH = value.empty() ? PathDirectory(ConfigPath) : value;
        } else if (key == "ONLOAD_FILEOPEN") {
            if (on) {
                mnuLoadOption->SetChecked(true);
                ONLOAD_FILEOPEN = true;
            }
        } else if (key == "AUTO_FILEBACKUP") {
            // This option lives only in the menu's check mark; no field holds it.
            if (on) mnuFileBackup->SetChecked(true);
        }
    }
}

void frmKeldo::ConfigSave() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    if (!ConfigPresent) {
        // With no settings file read, four blank lines are made and LASTPATH gets the settings
        // folder if nothing set it yet.
        ConfigLines.assign(4, std::string());
        if (LASTPATH.empty()) LASTPATH = PathDirectory(ConfigPath);
    }
    // A file read with fewer than four lines gets the missing ones, so that
    // it is saved like any other.
    if (ConfigLines.size() < 4) ConfigLines.resize(4);
    auto flag = [](bool on) { return std::string(on ? "TRUE" : "FALSE"); };
    // The first four lines are rewritten by position, whatever keys they held; any lines after the
    // fourth are written back unchanged. The mixed-case keys read back correctly because
    // ConfigLoad upper-cases them.
    ConfigLines[0] = "#LastPath_Load:" + flag(mnuSaveDir->Checked());
    ConfigLines[1] = "#LastPath:" + LASTPATH;
    ConfigLines[2] = "#OnLoad_FileOpen:" + flag(mnuLoadOption->Checked());
    ConfigLines[3] = "#Auto_FileBackup:" + flag(mnuFileBackup->Checked());
    // A nonzero result means the write failed; it is reported in a box rather than thrown, since
    // this runs while the window unloads.
    if (FileCtrl::TextFileWrite(m_nav.Services().files, ConfigPath, ConfigLines) != 0)
        dialogs.MessageBox(m_form.get(), LoadStr(1201), LoadStr(1206), ui::Icon::Exclamation);
}

}  // namespace keldo
