// The save-file rewrite window: the save file's path (typed, browsed or dropped)
// and the run that patches it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/ControlIds.h"
#include "ui/Controls.h"

namespace keldo {

class Navigator;

class frmFileEdit {
public:
    static constexpr int kFormId = ids::kFormFileEdit;
    explicit frmFileEdit(Navigator& nav);
    ui::Form& Form() { return *m_form; }
    void Form_Load();
    void cmdCodeSearch_Click();
    void txtSavFilePath_OLEDragDrop(const std::vector<std::string>& files);
    void cmdFileEdit_Click();
    void cmdBackMain_Click();
    void cmdEnd_Click();

    ui::TextBox* txtSavFilePath = nullptr;
    ui::Button* cmdCodeSearch = nullptr;
    ui::Button* cmdFileEdit = nullptr;
    ui::Button* cmdBackMain = nullptr;
    ui::Button* cmdEnd = nullptr;
    ui::Label* lblSavFileName = nullptr;
    ui::Label* Label1 = nullptr;
    ui::Label* Label2 = nullptr;

private:
    void PathFocus(bool selectAll);

    Navigator& m_nav;
    std::unique_ptr<ui::Form> m_form;
};

}  // namespace keldo
