#include "windows/frmRegEdit.h"

#include <vector>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "resources/Strings.h"
#include "shell/Navigator.h"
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

std::string frmRegEdit::DataFormatCheck(const std::string& data) {
    // "0x" exactly, before any change of case: "0X" makes a text.
    const bool dwordForm = utf8::Length(data) == 10 && data.compare(0, 2, "0x") == 0;
    bool hexSeen = false, otherSeen = false;
    for (const char c : utf8::Upper(data)) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) hexSeen = true;
        else otherSeen = true;  // every byte of a character beyond ASCII lands here
    }
    if (hexSeen && !otherSeen && !dwordForm) return "BINARY";
    if (otherSeen && !dwordForm) return "STRING";
    if (dwordForm) return "DWORD";
    return {};
}

void frmRegEdit::cmdRegistryEdit_Click() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    const std::string& key = DclKeldo::CodeHeader.TargetRegistryKey;
    struct Value {
        std::string name, data, kind;
    };
    // Every line is split and classified before the first value is written: a
    // line without name and data would otherwise write the key's unnamed
    // value with a kind the registry has no type for.
    std::vector<Value> values;
    for (int i = 0; i < DclKeldo::kDataLineSlots && DclKeldo::DataLineTable[i] != DclKeldo::kSentinel; ++i) {
        const std::string& line = DclKeldo::DataLineTable[i];
        Value v{EditEngine::StrBefore(line, "-"), EditEngine::StrAfter(line, "-"), {}};
        v.kind = DataFormatCheck(v.data);
        if (v.kind.empty()) {
            dialogs.MessageBox(m_form.get(), LoadStr(6202) + "\r\n" + line, LoadStr(1220), ui::Icon::Exclamation);
            return;
        }
        values.push_back(std::move(v));
    }
    DclKeldo::DataLinePos = 0;
    try {
        for (const Value& v : values) {
            const int r = EditEngine::RegistryWrite(key, v.name, v.data, v.kind);
            if (r != 0) {
                dialogs.MessageBox(m_form.get(), LoadStr(6201) + "\r\n" + LoadStr(1203) + std::to_string(r),
                                   LoadStr(1206), ui::Icon::Exclamation);
                return;
            }
            ++DclKeldo::DataLinePos;
        }
    } catch (const KeldoError& e) {
        // A key without "\" or data unfit for its kind: the values before stay
        // written and the window stays open for another try.
        dialogs.MessageBox(m_form.get(), UnknownErrorText(e.Number()), LoadStr(1204), ui::Icon::Exclamation);
        return;
    }
    dialogs.MessageBox(m_form.get(), LoadStr(6200), LoadStr(1212), ui::Icon::Information);
    cmdBackMain_Click();
}

void frmRegEdit::cmdBackMain_Click() { m_nav.BackToMain(kFormId); }
void frmRegEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
