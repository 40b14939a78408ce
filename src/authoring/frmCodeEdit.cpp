#include "authoring/frmCodeEdit.h"

#include <algorithm>
#include <array>
#include <vector>

#include "authoring/CodeFileWriter.h"
#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "engine/Registry.h"
#include "platform/SafeWrite.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "resources/Strings.h"
#include "app/Navigator.h"
#include "ui/Messages.h"

namespace keldo {
namespace {

constexpr const char* kFieldFont = "ＭＳ Ｐゴシック";
constexpr double kFieldPoints = 11.25;
constexpr double kLabelPoints = 9.75;

// The code field, where Enter starts a new line.
constexpr int kCodeField = 2;
// Long enough for a four-digit year with seconds ("yyyy/mm/dd hh:mm:ss").
constexpr int kTimeStampLength = 19;

// The tag labels: string-table entry and place (twips).
struct LabelPlace {
    int text;
    ui::Rect rect;
};
constexpr std::array<LabelPlace, frmCodeEdit::kTagNameCount> kLabels = {{
    {5010, {150, 360, 850, 180}},    // TARGET
    {5011, {150, 825, 855, 180}},    // FILE
    {5012, {150, 825, 850, 180}},    // PROCESS
    {5013, {150, 840, 855, 180}},    // KEY
    {5014, {150, 1300, 855, 180}},   // CODE
    {5015, {120, 3240, 1395, 180}},  // REFRESH_RATE
    {5016, {2400, 3240, 1050, 180}}, // SLEEP_TIME
    {5017, {120, 3360, 2130, 180}},  // REGKEY_INSTALL_PATH
    {5018, {120, 3720, 2295, 180}},  // REGDATA_INSTALL_PATH
    {5019, {4500, 3720, 900, 180}},  // SAVE_DIR
    {5020, {5400, 1300, 1200, 180}}, // CHECK_SUM
    {5021, {5400, 2000, 1200, 180}}, // TIME_STAMP
}};

constexpr std::array<ui::Rect, frmCodeEdit::kFieldCount> kFieldRects = {{
    {1200, 240, 1800, 375},
    {1200, 720, 6000, 375},
    {1200, 1200, 4000, 1815},
    {1560, 3180, 500, 330},
    {3600, 3180, 500, 330},
    {2450, 3240, 4800, 330},
    {2450, 3660, 1800, 330},
    {5450, 3660, 1800, 330},
    {5450, 1550, 1800, 330},
    {5450, 2250, 1800, 330},
}};

// What each kind shows: its caption, its target word, and the labels, fields
// and frame it hides.
struct KindFace {
    int caption;
    int targetWord;
    std::vector<int> hiddenLabels;
    std::vector<int> hiddenFields;
    bool frameShown;
};

const KindFace* FaceOf(int kind) {
    static const KindFace faces[] = {
        {5001, 5040, {2, 3, 5, 6}, {3, 4}, false},
        {5002, 5041, {1, 3, 7, 8, 9, 10, 11}, {5, 6, 7, 8, 9}, true},
        {5003, 5042, {1, 2, 5, 6, 7, 8, 9, 10, 11}, {3, 4, 5, 6, 7, 8, 9}, false},
    };
    return kind >= 0 && kind < 3 ? &faces[kind] : nullptr;
}

}  // namespace

frmCodeEdit::frmCodeEdit(Navigator& nav) : m_nav(nav) {
    m_form = nav.Toolkit().CreateForm(kFormId, 7425, 4575);
    auto& f = *m_form;
    f.SetCaption(LoadStr(5000));
    const ui::Font fieldFont{kFieldFont, kFieldPoints};
    const ui::Font labelFont{kFieldFont, kLabelPoints};
    auto field = [&](int i, ui::TextBoxStyle style = {}) {
        style.font = fieldFont;
        txtFields[static_cast<std::size_t>(i)] =
            &f.AddTextBox(ids::kCode_txtFields0 + i, kFieldRects[static_cast<std::size_t>(i)], style);
    };
    auto label = [&](int i) {
        const auto& place = kLabels[static_cast<std::size_t>(i)];
        lblTagName[static_cast<std::size_t>(i)] =
            &f.AddLabel(ids::kCode_lblTagName0 + i, place.rect, ui::LabelStyle::Plain, labelFont);
    };
    // In tab order.
    field(0);
    field(1);
    field(kCodeField, {.multiLine = true, .verticalScrollBar = true});
    field(3, {.maxLength = 2});
    field(4, {.maxLength = 2});
    cmdCodeSave = &f.AddButton(ids::kCode_cmdCodeSave, {120, 4080, 1900, 380});
    cmdBackMain = &f.AddButton(ids::kCode_cmdBackMain, {2280, 4080, 1900, 380});
    cmdEnd = &f.AddButton(ids::kCode_cmdEnd, {4320, 4080, 1900, 380});
    for (int i : {2, 1, 4, 0, 5, 6, 3, 7, 8, 9}) label(i);
    field(5);
    field(6);
    field(7);
    label(10);
    field(8);
    label(11);
    // A time stamp as the save normalises it shows whole.
    field(9, {.maxLength = kTimeStampLength, .wholeText = "00/00/00 00:00"});
    fraOsType = &f.AddFrame(ids::kCode_fraOsType, {3480, 120, 3735, 500});
    constexpr int kOptionLefts[] = {240, 1400, 2520};  // in the frame
    for (int i = 0; i < 3; ++i)
        optOsType[static_cast<std::size_t>(i)] = &f.AddOptionButton(
            ids::kCode_optOsType0 + i, {kOptionLefts[i], 240, 1000, 180}, fraOsType);

    // The design state every visit starts from.
    for (int i = 0; i < kTagNameCount; ++i)
        lblTagName[static_cast<std::size_t>(i)]->SetCaption(LoadStr(kLabels[static_cast<std::size_t>(i)].text));
    fraOsType->SetCaption(LoadStr(5030));
    for (int i = 0; i < 3; ++i) optOsType[static_cast<std::size_t>(i)]->SetCaption(LoadStr(5031 + i));
    optOsType[0]->SetValue(true);
    txtFields[0]->SetEnabled(false);

    for (int i = 0; i < kFieldCount; ++i)
        txtFields[static_cast<std::size_t>(i)]->onKeyPress = [this, i](int* key) { txtFields_KeyPress(i, key); };
    cmdCodeSave->onClick = [this] { cmdCodeSave_Click(); };
    cmdBackMain->onClick = [this] { cmdBackMain_Click(); };
    cmdEnd->onClick = [this] { cmdEnd_Click(); };
    // The close box goes back as the back button does: the main window is
    // hidden while this one is up and must not stay hidden.
    f.onCloseBox = [this] { cmdBackMain_Click(); };
    Form_Load();
}

void frmCodeEdit::Form_Load() {
    cmdEnd->SetCaption(LoadStr(1100));
    cmdBackMain->SetCaption(LoadStr(1101));
    cmdCodeSave->SetCaption(LoadStr(5100));
    const KindFace* face = FaceOf(m_nav.CodeEditKind());
    if (!face) return;
    m_form->SetCaption(LoadStr(face->caption));
    txtFields[0]->SetText(LoadStr(face->targetWord));
    for (int i : face->hiddenLabels) lblTagName[static_cast<std::size_t>(i)]->SetVisible(false);
    for (int i : face->hiddenFields) txtFields[static_cast<std::size_t>(i)]->SetVisible(false);
    fraOsType->SetVisible(face->frameShown);
}

void frmCodeEdit::txtFields_KeyPress(int index, int* keyAscii) {
    // Enter moves on as Tab would, but in the code field it starts a new line.
    if (*keyAscii == 13 && index != kCodeField) m_form->SendTabKey();
}

ui::TextBox& frmCodeEdit::Fields(int fieldNum) {
    if (fieldNum < 0 || fieldNum >= kFieldCount) throw KeldoError(kErrSubscript, "no such field");
    return *txtFields[static_cast<std::size_t>(fieldNum)];
}

void frmCodeEdit::InputError(int field, const std::string& message, bool selectAll) {
    m_nav.Toolkit().CommonDialogs().MessageBox(m_form.get(), message, LoadStr(1207), ui::Icon::Exclamation);
    ui::TextBox& box = Fields(field);
    box.SetFocus();
    if (selectAll) ui::TextSelectAll(box);
}

bool frmCodeEdit::FieldsAccepted() {
    using CodeFileWriter::TrimSpaces;
    auto text = [this](int i) { return Fields(i).Text(); };
    // The name's label follows the target word.
    const std::string target = text(0);
    const int nameLabel = target == LoadStr(5040) ? 1 : target == LoadStr(5041) ? 2 : 3;
    if (TrimSpaces(text(1)).empty()) {
        InputError(1, lblTagName[static_cast<std::size_t>(nameLabel)]->Caption() + " " + LoadStr(1208), false);
        return false;
    }
    if (TrimSpaces(StrCntrl::CrLfRemove(text(kCodeField))).empty()) {
        InputError(kCodeField, lblTagName[4]->Caption() + " " + LoadStr(1208), false);
        Fields(kCodeField).SetText("");
        return false;
    }
    // A registry key the loader would refuse: the file could be written but
    // never used, and must not be handed on.
    if (m_nav.CodeEditKind() == CodeFileWriter::kRegistry) {
        const std::string refusal = EditEngine::RegistryKeyRefusalText(text(1));
        if (!refusal.empty()) {
            InputError(1, refusal, true);
            return false;
        }
    }
    for (int i : {3, 4})
        if (!text(i).empty() && !CodeFileWriter::RateAccepted(text(i))) {
            InputError(i, LoadStr(5202), true);
            return false;
        }
    switch (CodeFileWriter::ChecksumFieldCheck(text(8))) {
    case CodeFileWriter::ChecksumFieldText::Malformed: InputError(8, LoadStr(5060), true); return false;
    case CodeFileWriter::ChecksumFieldText::UnsoundOrder: InputError(8, LoadStr(5061), true); return false;
    case CodeFileWriter::ChecksumFieldText::Empty:
    case CodeFileWriter::ChecksumFieldText::Accepted: break;
    }
    if (!text(9).empty()) {
        const auto stamp = CodeFileWriter::TimeStampNormalize(text(9));
        if (!stamp) {
            InputError(9, LoadStr(5203), true);
            return false;
        }
        // The normalised form stays in the field, whatever follows.
        Fields(9).SetText(*stamp);
    }
    return true;
}

bool frmCodeEdit::Writable(const std::string& text) {
    // A character with no Shift-JIS form would be lost on the way to the file.
    std::string ansi;
    for (int i = 1; i < kFieldCount; ++i)
        if (!platform::Utf8ToAnsi(Fields(i).Text(), ansi)) {
            InputError(i, LoadStr(1227), true);
            return false;
        }
    // The loader takes in at most so many significant lines, and so many of
    // them as data lines; a longer file could be written but never opened again.
    const int codeLines = CodeFileWriter::SignificantLines(Fields(kCodeField).Text());
    const int headerLines = CodeFileWriter::SignificantLines(text) - codeLines;
    const int fit = std::min(DclKeldo::kCodeLineSlots - 1 - headerLines, DclKeldo::kDataLineSlots - 1);
    if (codeLines > fit) {
        InputError(kCodeField, lblTagName[4]->Caption() + LoadStr(5204) + std::to_string(fit) + LoadStr(5205), false);
        return false;
    }
    return true;
}

void frmCodeEdit::Write(const std::string& path, const std::string& text) {
    std::string ansi;
    if (!platform::Utf8ToAnsi(text, ansi)) throw KeldoError(kErrInvalidArgument, "no Shift-JIS form");
    // Written beside the target and moved over it: a failure leaves no
    // half-written code file and the file being replaced as it was.
    const platform::SafeWriteOutcome written = platform::WriteFileWhole(m_nav.Services().files, path, ansi);
    if (written.result != platform::SafeWriteResult::Replaced)
        throw KeldoError(written.error ? written.error : kErrPathAccess, "not written");
}

void frmCodeEdit::cmdCodeSave_Click() { (void)Save(); }

frmCodeEdit::SaveResult frmCodeEdit::Save() {
    auto& dialogs = m_nav.Toolkit().CommonDialogs();
    try {
        if (!FieldsAccepted()) return SaveResult::Refused;
        CodeFileWriter::Fields fields;
        fields.kind = m_nav.CodeEditKind();
        for (int i = 0; i < kFieldCount; ++i) fields.text[static_cast<std::size_t>(i)] = Fields(i).Text();
        for (int i = 0; i < 3; ++i)
            if (optOsType[static_cast<std::size_t>(i)]->Value()) {
                fields.osOption = i;
                break;
            }
        const std::string text = CodeFileWriter::CodeFileText(fields);
        if (!Writable(text)) return SaveResult::Refused;

        ui::FileDialogRequest req;
        req.title = LoadStr(5300);
        req.initialDirectory = m_nav.ProgramFolder();
        req.SetFilter(LoadStr(1301) + LoadStr(1302) + LoadStr(1303));
        req.filterIndex = 2;
        const std::string path = dialogs.SaveFile(m_form.get(), req);
        if (path.empty()) return SaveResult::Cancelled;

        Write(path, text);
        dialogs.MessageBox(m_form.get(), LoadStr(5200), LoadStr(5201), ui::Icon::Information);
        for (int i = 1; i < kFieldCount; ++i) Fields(i).SetText("");
        return SaveResult::Saved;
    } catch (const KeldoError& e) {
        dialogs.MessageBox(m_form.get(), UnknownErrorText(e.Number()), LoadStr(1204), ui::Icon::Exclamation);
        return SaveResult::Failed;
    }
}

void frmCodeEdit::cmdBackMain_Click() { m_nav.BackToMain(kFormId); }
void frmCodeEdit::cmdEnd_Click() { m_nav.EndProgram(); }

}  // namespace keldo
