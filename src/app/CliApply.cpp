#include "app/CliApply.h"

#include <cinttypes>
#include <csignal>
#include <exception>
#include <optional>
#include <ostream>

#include "app/CliOs.h"
#include "app/CliShow.h"
#include "app/Json.h"
#include "app/Program.h"
#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "engine/MemoryWrite.h"
#include "engine/SaveFile.h"
#include "engine/ValueEncoding.h"
#include "platform/Os.h"
#include "resources/Strings.h"
#include "ui/Messages.h"
#include "ui/headless/Headless.h"

namespace keldo {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// Ctrl-C asks the run to stop between passes (or ends a delayed run's wait);
// the previous handler is back when the command ends.
class InterruptGuard {
public:
    InterruptGuard() : m_previous(std::signal(SIGINT, OnInterrupt)) { g_interrupted = 0; }
    ~InterruptGuard() { std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*m_previous)(int);
};

// The command line keeps no settings file: its endings only end the run.
class CliProgram final : public Program {
public:
    using Program::Program;
    [[noreturn]] void EndProgram() override {
        Toolkit().EndProgram();
        std::terminate();  // not reached
    }
};

struct ApplyOptions {
    std::string file;
    std::optional<std::string> save;
    bool backup = false;
    long long passes = 0;  // 0: as many as the run makes
    bool dryRun = false;
    bool json = false;
    int platformId = -1;
};

// What one planned write would change: the range, the bytes there now, the bytes to come.
struct PlannedRange {
    std::string dataLine;
    std::uint64_t start = 0, length = 0;
    std::string now, next;  // hex digits; "" when not known
};
struct PlannedValue {
    std::string name, kind, data;
};

struct ApplyReport {
    std::vector<ui::headless::RecordedMessage> runMessages;
    std::vector<PlannedRange> ranges;
    std::vector<PlannedValue> values;
    // A save file's checksum field before and after (hex digits); empty when none.
    std::string checksumNow, checksumNew;
    long long passes = -1;  // passes made by a memory run; -1 for other runs
    bool ok = false;
};

// At most this many bytes of a range are shown; a fill over a large range
// shows its beginning.
constexpr std::uint64_t kShownBytes = 256;

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Address(std::uint64_t a) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%08" PRIX64, a);
    return buf;
}

// The plans of every data line; a malformed line is reported as the window
// reports it and ends the plan.
std::optional<std::vector<EditEngine::WritePlan>> PlansOf(const std::vector<std::string>& lines,
                                                          ui::headless::HeadlessDialogs& dialogs) {
    try {
        return EditEngine::WritePlansRead(lines);
    } catch (const KeldoError& e) {
        dialogs.MessageBox(nullptr, UnknownErrorText(e.Number()), LoadStr(1204), ui::Icon::Exclamation);
        return std::nullopt;
    }
}

PlannedRange RangeOf(const std::string& line, const EditEngine::WritePlan& plan) {
    PlannedRange r{line, plan.start, plan.length, {}, {}};
    std::vector<std::uint8_t> next(static_cast<std::size_t>(std::min(plan.length, kShownBytes)));
    plan.Fill(0, next.data(), next.size());
    r.next = Hex(next.data(), next.size());
    return r;
}

// Process target, --dry-run: the bytes in the game now and the bytes a pass would write.
bool MemoryPlan(ui::headless::HeadlessDialogs& dialogs, ApplyReport& report, std::ostream& err) {
    const std::vector<std::string> lines = DclKeldo::DataLinesOfTable();
    const auto plans = PlansOf(lines, dialogs);
    if (!plans) return false;
    const std::string& name = DclKeldo::CodeHeader.TargetProcessName;
    const auto process = lines.empty() ? nullptr : EditEngine::ProcessOpen(name);
    if (!lines.empty() && !process) {
        dialogs.MessageBox(nullptr, LoadStr(4202), LoadStr(1206), ui::Icon::Exclamation);
        return false;
    }
    bool readable = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        PlannedRange r = RangeOf(lines[i], (*plans)[i]);
        std::vector<std::uint8_t> now(r.next.size() / 2);
        std::size_t done = 0;
        if (const long error = process->Read(r.start, now.data(), now.size(), done); error != 0 && now.size()) {
            err << "keldo: cannot read " << now.size() << " bytes at " << Address(r.start) << " in " << name << ": "
                << platform::Sys().ProcessErrorText(error) << "\n";
            readable = false;
        }
        r.now = Hex(now.data(), done);
        report.ranges.push_back(std::move(r));
    }
    return readable;
}

// Save-file target, --dry-run: the bytes in the file now and the bytes the run
// would write, per data line, and the checksum field's old and new value from
// the save-file writer's own checksum computation.
bool SaveFilePlan(const std::string& path, ui::headless::HeadlessDialogs& dialogs, ApplyReport& report) {
    const std::vector<std::string> lines = DclKeldo::DataLinesOfTable();
    const auto plans = PlansOf(lines, dialogs);
    if (!plans) return false;
    // One session, opened for reading only, serves the bytes and the checksum field.
    std::optional<EditEngine::SaveFileSession> file;
    try {
        file.emplace(path, platform::FileAccess::Read);
    } catch (const KeldoError& e) {
        ShowRunTimeError(dialogs, nullptr, e.Number(), false);
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        PlannedRange r = RangeOf(lines[i], (*plans)[i]);
        // Bytes past the end of the file do not exist yet: the file grows.
        std::vector<std::uint8_t> now(r.next.size() / 2);
        r.now = Hex(now.data(), file->ReadAt(r.start, now.data(), now.size()));
        report.ranges.push_back(std::move(r));
    }
    // The checksum field as the run would leave it.
    const std::string& checksumAddress = DclKeldo::CodeHeader.ChecksumAddress;
    if (checksumAddress.empty()) return true;
    try {
        const EditEngine::ChecksumField field = EditEngine::ChecksumFieldRead(
            EditEngine::StrBefore(checksumAddress, "-"), EditEngine::StrAfter(checksumAddress, "-"));
        report.checksumNow = EditEngine::ChecksumText(file->ChecksumRead(field), field.width);
        report.checksumNew = EditEngine::ChecksumText(file->ChecksumAfter(field, *plans), field.width);
    } catch (const KeldoError& e) {
        dialogs.MessageBox(nullptr, LoadStr(3203) + "\r\n" + LoadStr(1203) + std::to_string(e.Number()), LoadStr(1206),
                           ui::Icon::Exclamation);
        return false;
    }
    return true;
}

// Registry target, --dry-run: each value's name, kind and data as the run would write them.
bool RegistryPlan(ApplyReport& report) {
    bool whole = true;
    for (const std::string& line : DclKeldo::DataLinesOfTable()) {
        PlannedValue v{EditEngine::StrBefore(line, "-"), {}, EditEngine::StrAfter(line, "-")};
        v.kind = frmRegEdit::DataFormatCheck(v.data);
        whole = whole && !v.kind.empty();
        report.values.push_back(std::move(v));
    }
    return whole;
}

bool Shown(const std::vector<ui::headless::RecordedMessage>& messages, int stringNumber) {
    const std::string text = LoadStr(stringNumber);
    for (const auto& m : messages)
        if (m.text == text) return true;
    return false;
}

// The same path, whichever separators it is written with.
bool SamePath(std::string a, std::string b) {
    for (std::string* s : {&a, &b})
        for (char& c : *s)
            if (c == '/') c = '\\';
    return a == b;
}

// Process target: the window's run, then as many timer passes as asked for.
void MemoryRun(ui::headless::HeadlessToolkit& toolkit, Program& program, const ApplyOptions& o,
               std::size_t loadMessages, ApplyReport& report, std::ostream& err) {
    frmMemEdit& w = program.Window<frmMemEdit>();
    // An interrupt during a delayed run's wait closes the window, which ends the wait.
    toolkit.onDoEvents = [&toolkit, &w] {
        if (g_interrupted) toolkit.Raise(w.Form().onCloseBox);
    };
    toolkit.Raise(w.cmdMemoryEdit->onClick);
    toolkit.onDoEvents = nullptr;
    const bool delayed = DclKeldo::CodeHeader.SleepTime != 0;
    const auto& messages = toolkit.dialogs.messages;
    const bool completed = Shown(messages, 4200);
    long long passes = 0;
    if (delayed) {
        // The delayed run ends the program after its one pass (or at its failure).
        passes = toolkit.ended ? 1 : 0;
    } else if (completed || w.LastPass().result != 0) {
        passes = 1;
    } else if (messages.size() > loadMessages) {
        passes = 0;  // a data line that cannot be converted: nothing was written
    } else {
        // The repeating run: the first pass is made; the timer makes the rest.
        passes = 1;
        const auto stop = [] { return g_interrupted != 0; };
        while ((o.passes == 0 || passes < o.passes) && toolkit.TickNext(stop)) ++passes;
    }
    const auto& last = w.LastPass();
    if (last.result != EditEngine::kMemoryWritten && last.systemError != 0) {
        err << "keldo: " << (last.result == EditEngine::kMemoryNoProcess ? "cannot open " : "cannot write the memory of ")
            << DclKeldo::CodeHeader.TargetProcessName << ": " << platform::Sys().ProcessErrorText(last.systemError)
            << "\n";
    }
    report.passes = passes;
    const bool lastWhole = passes > 0 && last.result == EditEngine::kMemoryWritten;
    if (delayed) report.ok = toolkit.ended && lastWhole;
    else report.ok = completed || (lastWhole && !toolkit.ended && messages.size() == loadMessages);
}

void PrintReport(const ShowResult& r, const ApplyReport& report, const ApplyOptions& o, std::ostream& out) {
    if (o.json) {
        PrintJsonMembers(r, out);
        out << ", \"run_messages\": ";
        PrintJsonMessages(report.runMessages, out);
        if (report.passes >= 0) out << ", \"passes\": " << report.passes;
        if (o.dryRun && !report.values.empty()) {
            out << ", \"dry_run\": [";
            for (std::size_t i = 0; i < report.values.size(); ++i) {
                const auto& v = report.values[i];
                out << (i ? ", " : "") << "{\"name\": " << json::String(v.name) << ", \"kind\": " << json::String(v.kind)
                    << ", \"data\": " << json::String(v.data) << "}";
            }
            out << "]";
        } else if (o.dryRun) {
            out << ", \"dry_run\": [";
            for (std::size_t i = 0; i < report.ranges.size(); ++i) {
                const auto& g = report.ranges[i];
                out << (i ? ", " : "") << "{\"data_line\": " << json::String(g.dataLine)
                    << ", \"start\": " << json::String(Address(g.start)) << ", \"length\": " << g.length
                    << ", \"now\": " << json::String(g.now) << ", \"new\": " << json::String(g.next) << "}";
            }
            out << "]";
            if (!report.checksumNow.empty())
                out << ", \"checksum\": {\"now\": " << json::String(report.checksumNow)
                    << ", \"new\": " << json::String(report.checksumNew) << "}";
        }
        if (r.registryMissing) out << ", \"note\": " << json::String(LoadStr(1228));
        out << "}\n";
        return;
    }
    PrintText(r, out);
    for (const auto& m : report.runMessages) out << "run:      " << MessageLine(m) << "\n";
    if (report.passes >= 0) out << "passes:   " << report.passes << "\n";
    if (!o.dryRun) return;
    out << "dry run:  nothing written\n";
    for (const auto& v : report.values) out << "  " << v.name << ": " << (v.kind.empty() ? "-" : v.kind) << " " << v.data << "\n";
    for (const auto& g : report.ranges) {
        out << "  " << g.dataLine << "\n";
        if (g.length == 0) {
            out << "    nothing\n";
            continue;
        }
        out << "    " << Address(g.start) << ".." << Address(g.start + g.length - 1) << "  now " << g.now << "  new "
            << g.next << (g.length > kShownBytes ? " ..." : "") << "\n";
    }
    if (!report.checksumNow.empty())
        out << "  checksum " << DclKeldo::CodeHeader.ChecksumAddress << "  now " << report.checksumNow << "  new "
            << report.checksumNew << "\n";
}

constexpr const char* kUsage =
    "usage: keldo apply CODEFILE [--save PATH] [--backup] [--host-os NAME] [--passes N] [--dry-run] [--json]\n";

std::optional<ApplyOptions> Parse(const std::vector<std::string>& args, std::ostream& err) {
    ApplyOptions o;
    o.platformId = platform::Sys().WindowsPlatformId();
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--json") {
            o.json = true;
        } else if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--backup") {
            o.backup = true;
        } else if (a == "--save" && hasValue) {
            o.save = args[++i];
        } else if (a == "--passes" && hasValue) {
            const std::string& n = args[++i];
            if (n.empty() || n.size() > 12 || n.find_first_not_of("0123456789") != std::string::npos || std::stoll(n) < 1) {
                err << "keldo: --passes wants a whole number from 1\n" << kUsage;
                return std::nullopt;
            }
            o.passes = std::stoll(n);
        } else if (a == "--host-os" && hasValue) {
            bool ok = false;
            o.platformId = PlatformIdFor(args[++i], ok);
            if (!ok) {
                err << "keldo: unknown system '" << args[i] << "'\n" << kUsage;
                return std::nullopt;
            }
        } else if (a.rfind("--", 0) != 0 && o.file.empty()) {
            o.file = a;
        } else {
            err << kUsage;
            return std::nullopt;
        }
    }
    if (o.file.empty()) {
        err << kUsage;
        return std::nullopt;
    }
    return o;
}

}  // namespace

int ApplyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto options = Parse(args, err);
    if (!options) return 2;
    const ApplyOptions& o = *options;

    CliOs os(platform::Sys(), o.platformId);
    platform::SetSys(&os);
    struct SysGuard {
        ~SysGuard() { platform::SetSys(nullptr); }
    } guard;
    InterruptGuard interrupts;
    ui::headless::HeadlessToolkit toolkit;
    CliProgram program(toolkit);
    const ShowResult r = LoadCodeFile(toolkit, program, o.file);
    const std::size_t loadMessages = toolkit.dialogs.messages.size();
    ApplyReport report;

    if (r.accepted) {
        switch (DclKeldo::Recognise().kind) {
        case DclKeldo::kTargetFile: {
            frmFileEdit& w = program.Window<frmFileEdit>();
            if (o.save) {
                if (!w.txtSavFilePath->Enabled() && !SamePath(w.txtSavFilePath->Text(), *o.save)) {
                    err << "keldo: the code file fixes the save file as '" << w.txtSavFilePath->Text()
                        << "'; --save names another\n";
                    return 2;
                }
                w.txtSavFilePath->SetText(*o.save);
            }
            if (o.backup) program.Keldo().mnuFileBackup->SetChecked(true);
            if (o.dryRun) {
                report.ok = SaveFilePlan(w.txtSavFilePath->Text(), toolkit.dialogs, report);
            } else {
                toolkit.Raise(w.cmdFileEdit->onClick);
            }
            break;
        }
        case DclKeldo::kTargetProcess:
            if (o.dryRun) report.ok = MemoryPlan(toolkit.dialogs, report, err);
            else MemoryRun(toolkit, program, o, loadMessages, report, err);
            break;
        case DclKeldo::kTargetRegistry:
            if (o.dryRun) report.ok = RegistryPlan(report);
            else if (!r.registryMissing) toolkit.Raise(program.Window<frmRegEdit>().cmdRegistryEdit->onClick);
            break;
        default: break;
        }
    }
    const auto& all = toolkit.dialogs.messages;
    report.runMessages.assign(all.begin() + static_cast<std::ptrdiff_t>(loadMessages), all.end());
    if (!o.dryRun && report.passes < 0) report.ok = Shown(report.runMessages, 3202) || Shown(report.runMessages, 6200);
    PrintReport(r, report, o, out);
    return r.accepted && report.ok ? 0 : 1;
}

}  // namespace keldo
