#include "runs/RegistryRun.h"

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "resources/Strings.h"

namespace keldo::runs {
namespace {

// The number the box gives a key that could not be opened or a value that could not be set.
constexpr int kNotWritten = 1;

Message NotWrittenMessage() {
    return {LoadStr(6201) + "\r\n" + LoadStr(1203) + std::to_string(kNotWritten), LoadStr(1206),
            MessageIcon::Exclamation};
}

}  // namespace

std::string RegistryRun::DataFormatCheck(const std::string& data) {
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

Planned<RegistryPlan> RegistryRun::Plan() {
    auto planned = PlanValues();
    auto* plan = std::get_if<RegistryPlan>(&planned);
    if (!plan || plan->values.empty()) return planned;
    const EditEngine::FullKey key = EditEngine::FullKeySplit(plan->key);
    if (!key.root) return Refusal{Check::RegistryKey, 0, 0, 0, {NotWrittenMessage()}};
    try {
        m_key = m_registry.RegistryOpen(*key.root, key.subkey, platform::RegistryAccess::SetValue);
    } catch (const KeldoError& e) {
        // A Wine prefix's registry that must not be written now, or a key
        // that lies through a link, says why; any other failure is the key's.
        std::string why;
        switch (e.SystemCode()) {
        case platform::kRegistryInUse: why = LoadStr(1272); break;
        case platform::kRegistryServerUnknown: why = LoadStr(1273); break;
        case platform::kRegistryLink: why = LoadStr(1274) + plan->key; break;
        default: return Refusal{Check::RegistryKey, 0, 0, 0, {NotWrittenMessage()}};
        }
        return Refusal{Check::RegistryKey, 0, 0, 0,
                       {{LoadStr(6201) + "\r\n" + why, LoadStr(1206), MessageIcon::Exclamation}}};
    }
    return planned;
}

Planned<RegistryPlan> RegistryRun::PlanValues() const {
    RegistryPlan plan{m_file.CodeHeader.TargetRegistryKey, {}};
    const std::vector<std::string> lines = m_file.DataLinesToEnd();
    if (lines.empty()) return plan;
    // Every line is split, classified and converted before the first value is
    // written: a line without name and data would otherwise write the key's
    // unnamed value with a kind the registry has no type for, and a line whose
    // data does not fit its kind would stop the run half way.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        RegistryValue v{EditEngine::StrBefore(lines[i], "-"), EditEngine::StrAfter(lines[i], "-"), {}, {}};
        v.kind = DataFormatCheck(v.data);
        if (v.kind.empty())
            return Refusal{Check::ValueKind, 0, static_cast<int>(i) + 1, 0,
                           {{LoadStr(6202) + "\r\n" + lines[i], LoadStr(1220), MessageIcon::Exclamation}}};
        // The value that makes a key a link to another: written, it would
        // send every program that opens the key somewhere else.
        if (utf8::Upper(v.name) == "SYMBOLICLINKVALUE")
            return Refusal{Check::DataLine, 0, static_cast<int>(i) + 1, 0,
                           {{LoadStr(1275) + "\r\n" + lines[i], LoadStr(1220), MessageIcon::Exclamation}}};
        plan.values.push_back(std::move(v));
    }
    try {
        (void)EditEngine::FullKeySplit(plan.key);
    } catch (const KeldoError& e) {
        return Refusal{Check::RegistryKey, e.Number(), 0, 0, {UnknownErrorMessage(e.Number())}};
    }
    // The loader refuses such a key already; a plan never writes one either way.
    if (const std::string refusal = EditEngine::RegistryKeyRefusalText(plan.key); !refusal.empty())
        return Refusal{Check::RegistryKey, 0, 0, 0, {{refusal, LoadStr(1220), MessageIcon::Exclamation}}};
    for (std::size_t i = 0; i < plan.values.size(); ++i) {
        RegistryValue& v = plan.values[i];
        try {
            v.bytes = EditEngine::RegistryValueBuild(v.data, v.kind);
        } catch (const KeldoError& e) {
            return Refusal{Check::DataLine, e.Number(), static_cast<int>(i) + 1, 0, {UnknownErrorMessage(e.Number())}};
        }
    }
    return plan;
}

RegistryOutcome RegistryRun::Execute(const RegistryPlan& plan) {
    RegistryOutcome outcome;
    for (std::size_t i = 0; i < plan.values.size(); ++i) {
        const RegistryValue& v = plan.values[i];
        bool set = false;
        try {
            if (m_key) {
                m_key->SetValue(v.name, v.bytes.type, v.bytes.bytes);
                set = true;
            }
        } catch (const KeldoError&) {
        }
        if (!set) {
            // The values before stay written.
            outcome.written = false;
            outcome.dataLine = static_cast<int>(i) + 1;
            return outcome;
        }
    }
    return outcome;
}

std::vector<Message> MessagesFor(const RegistryOutcome& outcome) {
    if (!outcome.written) return {NotWrittenMessage()};
    return {{LoadStr(6200), LoadStr(1212), MessageIcon::Information}};
}

}  // namespace keldo::runs
