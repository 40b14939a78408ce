#include "app/Cli.h"

#include <ostream>
#include <sstream>

#include "app/Program.h"
#include "codefile/DclKeldo.h"
#include "base/Utf8.h"
#include "resources/Strings.h"
#include "platform/Os.h"
#include "ui/headless/Headless.h"

namespace keldo {
namespace {

constexpr const char* kUsage =
    "usage: keldo show CODEFILE [--json] [--host-os NAME]\n"
    "  Reads the code file as the program does and prints what the user would see.\n"
    "  --json          one JSON object instead of the short text form\n"
    "  --host-os NAME  check the file for another system: WINDOWS3.1, WINDOWS_9X,\n"
    "                  WINDOWS_NT/2000 or OtherOS (default: this system)\n"
    "exit status: 0 accepted, 1 refused or an error was shown, 2 usage error\n";

// The real services with the family of Windows the user asked to check for.
// The command line is no second copy of the windowed program, so it never
// takes the running-copy lock.
class CliOs : public platform::Os {
public:
    CliOs(platform::Os& real, int platformId) : m_real(real), m_platformId(platformId) {}
    std::string AnsiToUtf8(std::string_view a) override { return m_real.AnsiToUtf8(a); }
    bool Utf8ToAnsi(std::string_view u, std::string& out) override { return m_real.Utf8ToAnsi(u, out); }
    platform::PathKind Stat(const std::string& p) override { return m_real.Stat(p); }
    std::string ReadFileBytes(const std::string& p, std::size_t max) override { return m_real.ReadFileBytes(p, max); }
    void ReplaceFileBytes(const std::string& p, std::string_view b) override { m_real.ReplaceFileBytes(p, b); }
    std::string ProgramDirectory() override { return m_real.ProgramDirectory(); }
    int WindowsPlatformId() override { return m_platformId; }
    std::string WindowsDirectory() override { return m_real.WindowsDirectory(); }
    bool ShellOpen(const std::string&) override { return false; }
    bool AcquireSingleInstance() override { return true; }
    long RegistryOpen(std::uint32_t root, const std::string& subkey, std::uint32_t access,
                      std::unique_ptr<platform::RegistryKey>& key) override {
        return m_real.RegistryOpen(root, subkey, access, key);
    }

private:
    platform::Os& m_real;
    int m_platformId;
};

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

const char* IconName(ui::Icon icon) {
    switch (icon) {
    case ui::Icon::Exclamation: return "exclamation";
    case ui::Icon::Information: return "information";
    case ui::Icon::Critical: return "critical";
    case ui::Icon::None: break;
    }
    return "none";
}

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
    for (int i = 0; i < DclKeldo::kDataLineSlots; ++i) {
        if (DclKeldo::DataLineTable[i] == DclKeldo::kSentinel) {
            last = i - 1;
            break;
        }
        if (!DclKeldo::DataLineTable[i].empty()) last = i;
        if (i == DclKeldo::kDataLineSlots - 1) break;
    }
    for (int i = 0; i <= last; ++i) lines.push_back(DclKeldo::DataLineTable[i]);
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

// What one load showed, gathered for printing.
struct ShowResult {
    const char* format = nullptr;
    const char* target = nullptr;
    bool accepted = false;
    std::vector<ui::headless::RecordedMessage> messages;
    std::vector<std::string> dataLines;
    // Window values as (name, JSON value, text value) triples; empty when no window.
    // Set when the file needs the registry and this system has none.
    bool registryMissing = false;
    std::string windowName;
    std::vector<std::tuple<std::string, std::string, std::string>> windowValues;
};

ShowResult RunShow(const std::string& path) {
    ui::headless::HeadlessToolkit toolkit;
    Program program(toolkit);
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
    auto text = [](const std::string& s) { return std::make_tuple(JsonString(s), s); };
    auto flag = [](bool b) { return std::make_tuple(std::string(b ? "true" : "false"), std::string(b ? "yes" : "no")); };
    auto add = [&r](const char* name, std::tuple<std::string, std::string> v) {
        r.windowValues.emplace_back(name, std::get<0>(v), std::get<1>(v));
    };
    if (rec.kind == DclKeldo::kTargetFile && program.FileEditIfLoaded()) {
        auto& w = *program.FileEditIfLoaded();
        r.windowName = "frmFileEdit";
        add("lblSavFileName", text(w.lblSavFileName->Caption()));
        add("txtSavFilePath", text(w.txtSavFilePath->Text()));
        add("txtSavFilePathEnabled", flag(w.txtSavFilePath->Enabled()));
        add("cmdCodeSearchEnabled", flag(w.cmdCodeSearch->Enabled()));
    } else if (rec.kind == DclKeldo::kTargetProcess && program.MemEditIfLoaded()) {
        auto& w = *program.MemEditIfLoaded();
        r.windowName = "frmMemEdit";
        add("lblProcessName", text(w.lblProcessName->Caption()));
        const std::string interval = std::to_string(w.Timer1->Interval());
        add("Timer1Interval", std::make_tuple(interval, interval));
    } else if (rec.kind == DclKeldo::kTargetRegistry && program.RegEditIfLoaded()) {
        r.windowName = "frmRegEdit";
        add("lblRegistryKey", text(program.RegEditIfLoaded()->lblRegistryKey->Caption()));
    }
    return r;
}

void PrintJson(const ShowResult& r, std::ostream& out) {
    const auto& h = DclKeldo::CodeHeader;
    auto nullable = [](const char* s) { return s ? JsonString(s) : std::string("null"); };
    out << "{\"format\": " << nullable(r.format) << ", \"target\": " << nullable(r.target)
        << ", \"accepted\": " << (r.accepted ? "true" : "false") << ", \"messages\": [";
    for (std::size_t i = 0; i < r.messages.size(); ++i) {
        const auto& m = r.messages[i];
        out << (i ? ", " : "") << "{\"text\": " << JsonString(m.text) << ", \"title\": " << JsonString(m.title)
            << ", \"icon\": \"" << IconName(m.icon) << "\"}";
    }
    out << "], \"header\": {\"TargetFileName\": " << JsonString(h.TargetFileName)
        << ", \"TargetProcessName\": " << JsonString(h.TargetProcessName)
        << ", \"TargetRegistryKey\": " << JsonString(h.TargetRegistryKey)
        << ", \"ChecksumAddress\": " << JsonString(h.ChecksumAddress) << ", \"TimeStamp\": " << JsonString(h.TimeStamp)
        << ", \"SleepTime\": " << h.SleepTime << "}, \"data_lines\": [";
    for (std::size_t i = 0; i < r.dataLines.size(); ++i) out << (i ? ", " : "") << JsonString(r.dataLines[i]);
    out << "], \"window\": ";
    if (r.windowName.empty()) {
        out << "null";
    } else {
        out << "{\"name\": " << JsonString(r.windowName);
        for (const auto& [name, json, text] : r.windowValues) out << ", " << JsonString(name) << ": " << json;
        out << "}";
    }
    out << "}\n";
}

void PrintText(const ShowResult& r, std::ostream& out) {
    const auto& h = DclKeldo::CodeHeader;
    out << "format:   " << (r.format ? r.format : "(not a code file)") << "\n";
    out << "target:   " << (r.target ? r.target : "-") << "\n";
    out << "accepted: " << (r.accepted ? "yes" : "no") << "\n";
    for (const auto& m : r.messages) {
        std::string text = m.text;
        for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, " / ");
        out << "message:  [" << m.title << "] " << text << " (" << IconName(m.icon) << ")\n";
    }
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

int PlatformIdFor(const std::string& name, bool& ok) {
    ok = true;
    if (name == "WINDOWS3.1") return 0;
    if (name == "WINDOWS_9X") return 1;
    if (name == "WINDOWS_NT/2000") return 2;
    if (name == "OtherOS") return -1;
    ok = false;
    return -1;
}

}  // namespace

int CliMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] != "show") {
        err << kUsage;
        return 2;
    }
    std::string file;
    bool json = false;
    platform::Os& real = platform::Sys();
    int platformId = real.WindowsPlatformId();
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--host-os" && i + 1 < args.size()) {
            bool ok = false;
            platformId = PlatformIdFor(args[++i], ok);
            if (!ok) {
                err << "keldo: unknown system '" << args[i] << "'\n" << kUsage;
                return 2;
            }
        } else if (args[i].rfind("--", 0) != 0 && file.empty()) {
            file = args[i];
        } else {
            err << kUsage;
            return 2;
        }
    }
    if (file.empty()) {
        err << kUsage;
        return 2;
    }

    CliOs os(real, platformId);
    platform::SetSys(&os);
    ShowResult r;
    try {
        r = RunShow(file);
    } catch (...) {
        platform::SetSys(nullptr);
        throw;
    }
    platform::SetSys(nullptr);
    if (json) PrintJson(r, out);
    else PrintText(r, out);
    return r.accepted && r.messages.empty() ? 0 : 1;
}

}  // namespace keldo
