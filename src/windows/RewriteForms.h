// The three rewrite windows: one for save files, one for process memory, one
// for the registry. Each is created on first use and unloaded by its back button.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/Controls.h"

namespace keldo {

class Navigator;

// The save-file window: the constructor builds the whole form, so Form() is valid for the object's
// whole life.
class frmFileEdit {
public:
    // Every handler lambda captures this, so the object must stay at its address for as long as
    // its form lives.
    explicit frmFileEdit(Navigator& nav);
    ui::Form& Form() { return *m_form; }
    void Form_Load();
    void cmdCodeSearch_Click();
    void txtSavFilePath_OLEDragDrop(const std::vector<std::string>& files);
    void cmdFileEdit_Click();
    void cmdBackMain_Click();
    void cmdEnd_Click();

    // These point at the form's controls and stay null until the constructor adds them; Form_Load
    // and the handlers dereference them.
    ui::TextBox* txtSavFilePath = nullptr;
    ui::Button* cmdCodeSearch = nullptr;
    ui::Button* cmdFileEdit = nullptr;
    ui::Button* cmdBackMain = nullptr;
    ui::Button* cmdEnd = nullptr;
    ui::Label* lblSavFileName = nullptr;
    ui::Label* Label1 = nullptr;
    ui::Label* Label2 = nullptr;

private:
    Navigator& m_nav;
    // The form is owned here, and the control pointers above are used only while it lives.
    std::unique_ptr<ui::Form> m_form;
};

class frmMemEdit {
public:
    explicit frmMemEdit(Navigator& nav);
    ui::Form& Form() { return *m_form; }
    void Form_Load();
    void cmdMemoryEdit_Click();
    void Timer1_Timer();
    void cmdBackMain_Click();
    void cmdEnd_Click();

    ui::Button* cmdMemoryEdit = nullptr;
    ui::Button* cmdBackMain = nullptr;
    ui::Button* cmdEnd = nullptr;
    ui::Label* lblProcessName = nullptr;
    ui::Label* Label1 = nullptr;
    // Form_Load leaves this timer disabled with interval 0.
    ui::Timer* Timer1 = nullptr;

private:
    Navigator& m_nav;
    std::unique_ptr<ui::Form> m_form;
};

class frmRegEdit {
public:
    explicit frmRegEdit(Navigator& nav);
    ui::Form& Form() { return *m_form; }
    void Form_Load();
    void cmdRegistryEdit_Click();
    void cmdBackMain_Click();
    void cmdEnd_Click();

    ui::Button* cmdRegistryEdit = nullptr;
    ui::Button* cmdBackMain = nullptr;
    ui::Button* cmdEnd = nullptr;
    ui::Label* Label1 = nullptr;
    ui::Label* lblRegistryKey = nullptr;

private:
    // Every back and end handler calls the navigator, so it must outlive the window.
    Navigator& m_nav;
    std::unique_ptr<ui::Form> m_form;
};

}  // namespace keldo
