#include "app/CliShow.h"

#include <memory>
#include <ostream>

#include "app/Json.h"
#include "app/Program.h"
#include "base/Utf8.h"
#include "codefile/DclKeldo.h"
#include "platform/Os.h"
#include "resources/Strings.h"

namespace keldo {
namespace {

const char* FormatName(DclKeldo::Format f) {
    switch (f) {
    case DclKeldo::Format::Tagged: return "tagged";
    case DclKeldo::Format::CodeText: return "code-text";
    case DclKeldo::Format::DataTag: return "data-tag";
    case DclKeldo::Format::Title: return "title";
    case DclKeldo::Format::None: break;
    }
    return nullptr;
}

const char* TargetName(int kind) {
    switch (kind) {
    case DclKeldo::kTargetFile: return "FILE";
    case DclKeldo::kTargetProcess: return "PROCESS";
    case DclKeldo::kTargetRegistry: return "REGISTRY";
    default: return nullptr;
    }
}

// The data lines up to the end mark (every filled slot when there is none).
std::vector<std::string> DataLines() {
    std::vector<std::string> lines;
    int last = -1;
    for (std::size_t i = 0; i < DclKeldo::DataLineTable.size(); ++i) {
        if (DclKeldo::DataLineTable[i] == DclKeldo::kSentinel) {
            last = static_cast<int>(i) - 1;
            break;
        }
        if (!DclKeldo::DataLineTable[i].empty()) last = static_cast<int>(i);
    }
    for (int i = 0; i <= last; ++i) lines.push_back(DclKeldo::DataLineTable[static_cast<std::size_t>(i)]);
    return lines;
}

bool RegistryAvailable() {
    std::unique_ptr<platform::RegistryKey> key;
    return platform::Sys().RegistryOpen(platform::kHkeyCurrentUser, "Software", platform::kKeyQueryValue, key) !=
           platform::kRegistryUnavailable;
}

// A registry target, or a save file whose folder the registry names.
bool NeedsRegistry(int kind) {
    if (kind == DclKeldo::kTargetRegistry) return true;
    for (const std::string& line : DclKeldo::CodeLineTable) {
        if (line == DclKeldo::kSentinel) break;
        if (utf8::Upper(line).find("#REGKEY_INSTALL_PATH:") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

ShowResult LoadCodeFile(ui::headless::HeadlessToolkit& toolkit, Program& program, const std::string& path) {
    program.CreateMainWindow();
    program.Keldo().Form().Show();
    DclKeldo::HostOsName = DclKeldo::HostOsNameFor(platform::Sys().WindowsPlatformId());
    toolkit.dialogs.fileAnswers.push_back(path);
    toolkit.Raise([&] { program.Keldo().cmdCodeOpen_Click(); });

    ShowResult r;
    const DclKeldo::Recognition rec = DclKeldo::Recognise();
    r.format = FormatName(rec.format);
    r.target = TargetName(rec.kind);
    r.accepted = !program.Keldo().Form().Visible();
    r.messages = toolkit.dialogs.messages;
    r.dataLines = DataLines();
    r.registryMissing = NeedsRegistry(rec.kind) && !RegistryAvailable();
    auto text = [](const std::string& s) { return std::make_tuple(json::String(s), s); };
    auto flag = [](bool b) { return std::make_tuple(std::string(b ? "true" : "false"), std::string(b ? "yes" : "no")); };
    auto add = [&r](const char* name, std::tuple<std::string, std::string> v) {
        r.windowValues.emplace_back(name, std::get<0>(v), std::get<1>(v));
    };
    if (rec.kind == DclKeldo::kTargetFile && program.IfLoaded<frmFileEdit>()) {
        auto& w = *program.IfLoaded<frmFileEdit>();
        r.windowName = "frmFileEdit";
        add("lblSavFileName", text(w.lblSavFileName->Caption()));
        add("txtSavFilePath", text(w.txtSavFilePath->Text()));
        add("txtSavFilePathEnabled", flag(w.txtSavFilePath->Enabled()));
        add("cmdCodeSearchEnabled", flag(w.cmdCodeSearch->Enabled()));
    } else if (rec.kind == DclKeldo::kTargetProcess && program.IfLoaded<frmMemEdit>()) {
        auto& w = *program.IfLoaded<frmMemEdit>();
        r.windowName = "frmMemEdit";
        add("lblProcessName", text(w.lblProcessName->Caption()));
        const std::string interval = std::to_string(w.Timer1->Interval());
        add("Timer1Interval", std::make_tuple(interval, interval));
    } else if (auto* reg = program.IfLoaded<frmRegEdit>(); rec.kind == DclKeldo::kTargetRegistry && reg) {
        r.windowName = "frmRegEdit";
        add("lblRegistryKey", text(reg->lblRegistryKey->Caption()));
    }
    return r;
}

std::string MessageLine(const ui::headless::RecordedMessage& m) {
    std::string text = m.text;
    for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, " / ");
    return "[" + m.title + "] " + text + " (" + json::IconName(m.icon) + ")";
}

void PrintJsonMessages(const std::vector<ui::headless::RecordedMessage>& messages, std::ostream& out) {
    out << "[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        out << (i ? ", " : "") << "{\"text\": " << json::String(m.text) << ", \"title\": " << json::String(m.title)
            << ", \"icon\": \"" << json::IconName(m.icon) << "\"}";
    }
    out << "]";
}

void PrintJsonMembers(const ShowResult& r, std::ostream& out) {
    const auto& h = DclKeldo::CodeHeader;
    auto nullable = [](const char* s) { return s ? json::String(s) : std::string("null"); };
    out << "{\"format\": " << nullable(r.format) << ", \"target\": " << nullable(r.target)
        << ", \"accepted\": " << (r.accepted ? "true" : "false") << ", \"messages\": ";
    PrintJsonMessages(r.messages, out);
    out << ", \"header\": {\"TargetFileName\": " << json::String(h.TargetFileName)
        << ", \"TargetProcessName\": " << json::String(h.TargetProcessName)
        << ", \"TargetRegistryKey\": " << json::String(h.TargetRegistryKey)
        << ", \"ChecksumAddress\": " << json::String(h.ChecksumAddress) << ", \"TimeStamp\": " << json::String(h.TimeStamp)
        << ", \"SleepTime\": " << h.SleepTime << "}, \"data_lines\": [";
    for (std::size_t i = 0; i < r.dataLines.size(); ++i) out << (i ? ", " : "") << json::String(r.dataLines[i]);
    out << "], \"window\": ";
    if (r.windowName.empty()) {
        out << "null";
    } else {
        out << "{\"name\": " << json::String(r.windowName);
        for (const auto& [name, json, text] : r.windowValues) out << ", " << json::String(name) << ": " << json;
        out << "}";
    }
}

void PrintJson(const ShowResult& r, std::ostream& out) {
    PrintJsonMembers(r, out);
    out << "}\n";
}

void PrintText(const ShowResult& r, std::ostream& out) {
    const auto& h = DclKeldo::CodeHeader;
    out << "format:   " << (r.format ? r.format : "(not a code file)") << "\n";
    out << "target:   " << (r.target ? r.target : "-") << "\n";
    out << "accepted: " << (r.accepted ? "yes" : "no") << "\n";
    for (const auto& m : r.messages) out << "message:  " << MessageLine(m) << "\n";
    const std::pair<const char*, std::string> fields[] = {
        {"TargetFileName", h.TargetFileName},   {"TargetProcessName", h.TargetProcessName},
        {"TargetRegistryKey", h.TargetRegistryKey}, {"ChecksumAddress", h.ChecksumAddress},
        {"TimeStamp", h.TimeStamp},             {"SleepTime", std::to_string(h.SleepTime)},
    };
    for (const auto& [name, value] : fields)
        if (!value.empty() && value != "0") out << "  " << name << ": " << value << "\n";
    if (r.registryMissing) out << "note:     " << LoadStr(1228) << "\n";
    out << "data lines: " << r.dataLines.size() << "\n";
    for (const auto& line : r.dataLines) out << "  " << line << "\n";
    if (!r.windowName.empty()) {
        out << "window:   " << r.windowName << "\n";
        for (const auto& [name, json, text] : r.windowValues) out << "  " << name << ": " << text << "\n";
    }
}


}  // namespace keldo
