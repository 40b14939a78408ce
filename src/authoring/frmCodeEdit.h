// The authoring window: one field per value of a new code file, laid out for
// the kind chosen in the main window's edit menu, and the save that checks the
// fields and writes the code file.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "ui/ControlIds.h"
#include "ui/Controls.h"

namespace keldo {

class Navigator;

class frmCodeEdit {
public:
    static constexpr int kFormId = ids::kFormCodeEdit;
    static constexpr int kFieldCount = 10;
    static constexpr int kTagNameCount = 12;

    explicit frmCodeEdit(Navigator& nav);
    ui::Form& Form() { return *m_form; }

    void Form_Load();
    void txtFields_KeyPress(int index, int* keyAscii);
    void cmdCodeSave_Click();
    // What the save button's work came to.
    enum class SaveResult { Saved, Refused, Cancelled, Failed };
    SaveResult Save();
    void cmdBackMain_Click();
    void cmdEnd_Click();
    // The text box txtFields(fieldNum); KeldoError 9 outside 0 to 9.
    ui::TextBox& Fields(int fieldNum);

    std::array<ui::TextBox*, kFieldCount> txtFields{};
    std::array<ui::Label*, kTagNameCount> lblTagName{};
    ui::Frame* fraOsType = nullptr;
    std::array<ui::OptionButton*, 3> optOsType{};
    ui::Button* cmdCodeSave = nullptr;
    ui::Button* cmdBackMain = nullptr;
    ui::Button* cmdEnd = nullptr;

private:
    // The five checks of the fields, in order; false after showing the first fault.
    bool FieldsAccepted();
    // False after showing why the fields cannot become a code file the loader reads back.
    bool Writable(const std::string& text);
    void InputError(int field, const std::string& message, bool selectAll);
    void Write(const std::string& path, const std::string& text);

    Navigator& m_nav;
    std::unique_ptr<ui::Form> m_form;
};

}  // namespace keldo
