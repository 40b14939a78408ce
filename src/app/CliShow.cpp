/*
 * Loads a code file as the windowed program would, with dialogs that only record their messages,
 * and turns the result into a ShowResult, then prints it as JSON or as text. LoadCodeFile
 * recognises the format and target kind, keeps the data lines, checks the registry only when the
 * file needs it, and copies out the values the interpreter put into the rewrite window of that
 * kind. PrintJsonMembers leaves the outer object open, and PrintJson adds the closing brace.
 * PrintText and PrintJson show the same ShowResult.
 */
#include "app/CliShow.h"

#include <memory>
#include <ostream>

#include "app/Json.h"
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "resources/Strings.h"
#include "runs/Preview.h"
#include "ui/headless/Headless.h"

namespace keldo {
namespace {

// Format::None gives nullptr, which the JSON printer shows as null and the text printer as "(not a
// code file)".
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

// Any other kind gives nullptr, shown as null in JSON and "-" in text.
const char* TargetName(int kind) {
    switch (kind) {
    case DclKeldo::kTargetFile: return "FILE";
    case DclKeldo::kTargetProcess: return "PROCESS";
    case DclKeldo::kTargetRegistry: return "REGISTRY";
    default: return nullptr;
    }
}

// Why the registry cannot be used that way (a string number), 0 when it can:
// there is none, or, on Linux, the Wine prefix's registry is kept by its
// running wineserver and cannot be written.
int RegistryUnusable(platform::Registry& registry, platform::RegistryAccess access) {
    // The probe opens Software under CurrentUser with the wanted access and discards the handle.
    // Only the three system codes below give a note; any other KeldoError counts as a usable
    // registry.
    try {
        (void)registry.RegistryOpen(platform::RegistryRoot::CurrentUser, "Software", access);
    } catch (const KeldoError& e) {
        if (e.SystemCode() == platform::kRegistryUnavailable) return kNoRegistry;
        if (e.SystemCode() == platform::kRegistryInUse) return 1272;
        if (e.SystemCode() == platform::kRegistryServerUnknown) return 1273;
    }
    return 0;
}

// A registry target, or a save file whose folder the registry names.
bool NeedsRegistry(int kind, const DclKeldo::CodeLines& lines) {
    // Only lines before the sentinel are searched, and the marker matches in any letter case
    // because each line is upper-cased first.
    if (kind == DclKeldo::kTargetRegistry) return true;
    for (const std::string& line : lines) {
        if (line == DclKeldo::kSentinel) break;
        if (utf8::Upper(line).find("#REGKEY_INSTALL_PATH:") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

ShowResult LoadCodeFile(platform::Services& services, const std::string& path, const std::string& hostOsName) {
    ui::headless::HeadlessDialogs dialogs;
    DclKeldo::LoadContext ctx{dialogs, nullptr, services.registry, services.system, hostOsName};
    DclKeldo::Loaded loaded = DclKeldo::CodeFileLoad(ctx, services.files, path);

    ShowResult r;
    const DclKeldo::Recognition rec = DclKeldo::Recognise(loaded.CodeLineTable);
    r.format = FormatName(rec.format);
    r.target = TargetName(rec.kind);
    r.accepted = loaded.accepted;
    // Messages keep the order in which the headless dialogs recorded them during loading.
    for (const auto& m : dialogs.messages) r.messages.push_back({m.text, m.title, m.icon});
    r.dataLines = loaded.file.DataLinesToEnd();
    // A registry target is probed for SetValue access, while a save file whose folder comes from
    // the registry is probed only for QueryValue.
    if (NeedsRegistry(rec.kind, loaded.CodeLineTable))
        r.registryNote = RegistryUnusable(services.registry, rec.kind == DclKeldo::kTargetRegistry
                                                                 ? platform::RegistryAccess::SetValue
                                                                 : platform::RegistryAccess::QueryValue);
    // Any nonzero note (kNoRegistry, 1272 or 1273) marks the registry as missing.
    r.registryMissing = r.registryNote != 0;
    // Each window value carries two forms: the JSON form and the text form. For example, a flag
    // gives "true"/"yes" or "false"/"no".
    auto text = [](const std::string& s) { return std::make_tuple(json::String(s), s); };
    auto flag = [](bool b) { return std::make_tuple(std::string(b ? "true" : "false"), std::string(b ? "yes" : "no")); };
    auto add = [&r](const char* name, std::tuple<std::string, std::string> v) {
        r.windowValues.emplace_back(name, std::get<0>(v), std::get<1>(v));
    };
    // The rewrite window of the file's target kind, when the interpreter put something into it.
    const DclKeldo::RewriteWindowValues& w = loaded.file.windows;
    // A window is filled in only when the target kind matches and the interpreter set that window.
    // Otherwise windowName stays empty, so JSON shows "window": null and the text output has no
    // window section.
    if (rec.kind == DclKeldo::kTargetFile && w.file) {
        r.windowName = "frmFileEdit";
        add("lblSavFileName", text(w.file->savFileName));
        // The path is shown only when it is fixed. An unfixed path leaves the box empty, with the
        // box and the search button enabled.
        add("txtSavFilePath", text(w.file->pathFixed ? w.file->savFilePath : std::string()));
        add("txtSavFilePathEnabled", flag(!w.file->pathFixed));
        add("cmdCodeSearchEnabled", flag(!w.file->pathFixed));
    } else if (rec.kind == DclKeldo::kTargetProcess && w.memory) {
        r.windowName = "frmMemEdit";
        add("lblProcessName", text(w.memory->processName));
        const std::string interval = std::to_string(w.memory->timerInterval);
        // A number is valid JSON as it is, so both forms use the same digits, e.g. "500".
        add("Timer1Interval", std::make_tuple(interval, interval));
    } else if (rec.kind == DclKeldo::kTargetRegistry && w.registry) {
        r.windowName = "frmRegEdit";
        add("lblRegistryKey", text(w.registry->registryKey));
    }
    // The move comes last because w refers into loaded.file.windows.
    r.file = std::move(loaded.file);
    return r;
}

std::string MessageLine(const Message& m) {
    std::string text = m.text;
    // Each CRLF becomes " / " so a message fits on one output line. For example, "Saved\r\nDone"
    // becomes "Saved / Done".
    for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, " / ");
    return "[" + m.title + "] " + text + " (" + json::IconName(m.icon) + ")";
}

// Writes a JSON array with a comma before every element but the first; an empty list gives "[]".
void PrintJsonMessages(const std::vector<Message>& messages, std::ostream& out) {
    out << "[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        out << (i ? ", " : "") << "{\"text\": " << json::String(m.text) << ", \"title\": " << json::String(m.title)
            << ", \"icon\": \"" << json::IconName(m.icon) << "\"}";
    }
    out << "]";
}

// The members are written without the closing brace, so more members can follow before PrintJson
// closes the object.
void PrintJsonMembers(const ShowResult& r, std::ostream& out) {
    const auto& h = r.file.CodeHeader;
    auto nullable = [](const char* s) { return s ? json::String(s) : std::string("null"); };
    out << "{\"format\": " << nullable(r.format) << ", \"target\": " << nullable(r.target)
        << ", \"accepted\": " << (r.accepted ? "true" : "false") << ", \"messages\": ";
    PrintJsonMessages(r.messages, out);
    out << ", \"header\": {\"TargetFileName\": " << json::String(h.TargetFileName)
        << ", \"TargetProcessName\": " << json::String(h.TargetProcessName)
        << ", \"TargetRegistryKey\": " << json::String(h.TargetRegistryKey)
        << ", \"ChecksumAddress\": " << json::String(h.ChecksumAddress) << ", \"TimeStamp\": " << json::String(h.TimeStamp)
        << ", \"SleepTime\": " << h.SleepTime << ", \"Checksums\": [";
    for (std::size_t i = 0; i < h.Checksums.size(); ++i) out << (i ? ", " : "") << json::String(h.Checksums[i]);
    out << "]}, \"data_lines\": [";
    for (std::size_t i = 0; i < r.dataLines.size(); ++i) out << (i ? ", " : "") << json::String(r.dataLines[i]);
    out << "], \"window\": ";
    if (r.windowName.empty()) {
        out << "null";
    } else {
        out << "{\"name\": " << json::String(r.windowName);
        // Window values are already JSON-encoded, so only the member names are quoted here.
        for (const auto& [name, json, text] : r.windowValues) out << ", " << json::String(name) << ": " << json;
        out << "}";
    }
}

void PrintJson(const ShowResult& r, std::ostream& out) {
    PrintJsonMembers(r, out);
    out << "}\n";
}

void PrintText(const ShowResult& r, std::ostream& out) {
    const auto& h = r.file.CodeHeader;
    out << "format:   " << (r.format ? r.format : "(not a code file)") << "\n";
    out << "target:   " << (r.target ? r.target : "-") << "\n";
    out << "accepted: " << (r.accepted ? "yes" : "no") << "\n";
    for (const auto& m : r.messages) out << "message:  " << MessageLine(m) << "\n";
    const std::pair<const char*, std::string> fields[] = {
        {"TargetFileName", h.TargetFileName},   {"TargetProcessName", h.TargetProcessName},
        {"TargetRegistryKey", h.TargetRegistryKey}, {"ChecksumAddress", h.ChecksumAddress},
        {"TimeStamp", h.TimeStamp},             {"SleepTime", std::to_string(h.SleepTime)},
    };
    // Empty fields and fields equal to "0" are skipped. This hides a SleepTime of 0 and any string
    // field that is exactly "0".
    for (const auto& [name, value] : fields)
        if (!value.empty() && value != "0") out << "  " << name << ": " << value << "\n";
    for (const auto& checksum : h.Checksums) out << "  Checksum: " << checksum << "\n";
    // registryNote is a string number, so LoadStr supplies the text shown.
    if (r.registryMissing) out << "note:     " << LoadStr(r.registryNote) << "\n";
    out << "data lines: " << r.dataLines.size() << "\n";
    // The output of runs::ValueDecoded is appended right after the line, with no separator added
    // here.
    for (const auto& line : r.dataLines) out << "  " << line << runs::ValueDecoded(line) << "\n";
    if (!r.windowName.empty()) {
        out << "window:   " << r.windowName << "\n";
        for (const auto& [name, json, text] : r.windowValues) out << "  " << name << ": " << text << "\n";
    }
}


}  // namespace keldo
