// The registry rewrite window: the target key and the run that writes its values.
#pragma once
#include <memory>
#include <string>

#include "ui/ControlIds.h"
#include "ui/Controls.h"

namespace keldo {

class Navigator;

class frmRegEdit {
public:
    static constexpr int kFormId = ids::kFormRegEdit;
    explicit frmRegEdit(Navigator& nav);
    ui::Form& Form() { return *m_form; }
    void Form_Load();
    void cmdRegistryEdit_Click();
    // The kind of registry value a data text asks for: "BINARY", "STRING",
    // "DWORD", or the empty text for empty data.
    static std::string DataFormatCheck(const std::string& data);
    void cmdBackMain_Click();
    void cmdEnd_Click();

    ui::Button* cmdRegistryEdit = nullptr;
    ui::Button* cmdBackMain = nullptr;
    ui::Button* cmdEnd = nullptr;
    ui::Label* Label1 = nullptr;
    ui::Label* lblRegistryKey = nullptr;

private:
    Navigator& m_nav;
    std::unique_ptr<ui::Form> m_form;
};

}  // namespace keldo
