// The main window: start-up, the settings file, the option menus, help and
// version, and the code file loader.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/Controls.h"

namespace keldo {

class Navigator;

class frmKeldo {
public:
    explicit frmKeldo(Navigator& nav);
    ~frmKeldo();

    ui::Form& Form() { return *m_form; }

    // Event handlers
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void cmdCodeOpen_Click();
    void cmdEnd_Click();
    void mnuCodeOpen_Click() { cmdCodeOpen_Click(); }
    void mnuEnd_Click() { cmdEnd_Click(); }
    void mnuSaveDir_Click();
    void mnuLoadOption_Click();
    void mnuFileBackup_Click();
    void mnuHtml_Click();
    void mnuVersion_Click();
    void mnuCodeEdit_Click(int index);

    // Public methods
    void FormInit();
    void ConfigLoad();
    void ConfigSave();
    // Opens the code file at that full path as if it had been chosen in the
    // open dialog: the same checks, the same messages (empty: a cancelled dialog).
    void OpenCodeFile(const std::string& path);

    // Controls
    ui::Button* cmdCodeOpen = nullptr;
    ui::Button* cmdEnd = nullptr;
    ui::MenuItem* mnuFile = nullptr;
    ui::MenuItem* mnuCodeOpen = nullptr;
    ui::MenuItem* mnuEnd = nullptr;
    ui::MenuItem* mnuEdit = nullptr;
    ui::MenuItem* mnuCodeEdit[3] = {nullptr, nullptr, nullptr};
    ui::MenuItem* mnuSetUp = nullptr;
    ui::MenuItem* mnuSaveDir = nullptr;
    ui::MenuItem* mnuLoadOption = nullptr;
    ui::MenuItem* mnuFileBackup = nullptr;
    ui::MenuItem* mnuHelp = nullptr;
    ui::MenuItem* mnuHtml = nullptr;
    ui::MenuItem* mnuVersion = nullptr;

    // Settings state
    std::string ConfigPath;
    bool ConfigPresent = false;
    std::vector<std::string> ConfigLines;
    std::string LASTPATH;
    bool LASTPATH_LOAD = false;
    bool ONLOAD_FILEOPEN = false;
    // A code file named on the command line, opened at the first activation
    // instead of the open dialog; cleared then.
    std::string StartFile;
    // The family of Windows found at start-up, which code files are checked for.
    std::string HostOsName = "OtherOS";

    // False when start-up found another running copy (the program then ends).
    bool StartedAlone() const { return m_startedAlone; }

private:
    void Build();
    Navigator& m_nav;
    std::unique_ptr<ui::Form> m_form;
    bool m_startedAlone = true;
};

}  // namespace keldo
