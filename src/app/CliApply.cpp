/*
 * Runs "keldo apply": Parse turns the arguments into ApplyOptions, ApplyCommand loads the code
 * file as show does, and then, by the kind the loader recognised, SaveFileApply, MemoryApply
 * (MemoryDryRunApply with --dry-run) or RegistryApply fills one ApplyReport. PrintReport then
 * writes the show output followed by the report, either as further members of the one JSON object
 * or as text lines. Process and address diagnostics go to err while the run is going, and the
 * report goes to out at the end. One InterruptWatch lives for the whole command;
 * InterruptibleClock ends the memory session's waits when it fires, and the exit status then
 * carries its value.
 */
#include "app/CliApply.h"

#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>
#include <variant>

#include "app/CliOs.h"
#include "app/CliShow.h"
#include "app/Json.h"
#include "base/Hex.h"
#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "platform/Interrupts.h"
#include "resources/Strings.h"
#include "runs/MemoryRun.h"
#include "runs/MemorySession.h"
#include "runs/RegistryRun.h"
#include "runs/SaveFileRun.h"

namespace keldo {
namespace {

// The command line's clock: real time, and waits that an interrupt ends.
class InterruptibleClock : public runs::SessionClock {
public:
    // Holds a reference only, so the watch must outlive the clock; in ApplyCommand both are
    // locals, and the watch is declared first.
    explicit InterruptibleClock(const platform::InterruptWatch& interrupts) : m_interrupts(interrupts) {}
    // steady_clock does not move when the wall clock is set, and its epoch is arbitrary, so only
    // differences between two readings mean anything.
    long long NowMilliseconds() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Polls in slices of at most 10 ms, so an interrupt is seen within about that time; e.g. a
    // target 25 ms away sleeps 10, 10, then 5 ms and returns true, while an interrupt during the
    // wait returns false.
    bool WaitUntil(long long whenMs) override {
        while (!m_interrupts.Requested()) {
            const long long left = whenMs - NowMilliseconds();
            if (left <= 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10LL)));
        }
        return false;
    }

private:
    const platform::InterruptWatch& m_interrupts;
};

// Filled only by Parse, which checks each value's range before storing it.
struct ApplyOptions {
    std::string file;
    std::optional<std::string> save;
    bool backup = false;
    long long passes = 0;  // 0: as many as the run makes
    bool dryRun = false;
    bool json = false;
    // Empty means the running system's family, which ApplyCommand asks the services for.
    std::optional<int> platformId;
    std::uint32_t pid = 0;  // 0: the first process of the name that lets us write
};

// What one planned write would change, as the report shows it.
struct ShownRange {
    runs::RangePreview preview;
    std::string unresolved;  // why its addresses could not be found, in words; "" when they were
    char kind = '\0';        // a float, double or 64-bit value ('F', 'D', 'Q'): shown as numbers too
};

// One per command; which members are filled depends on the target kind, and the defaults (-1,
// false, empty) are what make PrintReport leave a member out.
struct ApplyReport {
    std::vector<Message> runMessages;
    std::vector<ShownRange> ranges;
    std::vector<runs::RegistryValue> values;
    // A save file's checksum field before and after (hex digits); empty when none.
    std::string checksumNow, checksumNew;
    // Each further checksum: its line, the value its field holds, the value
    // worked out over the file now, and the value after the patch.
    struct ChecksumRow {
        std::string tag, stored, now, after;
    };
    std::vector<ChecksumRow> checksums;
    // A save file's size before and after (a range past its end extends it); -1 when not a save file.
    long long sizeNow = -1, sizeNew = -1;
    long long passes = -1;  // passes made by a memory run; -1 for other runs
    // A memory run's passes read back what they wrote: the data lines (from 1)
    // whose bytes differed, with in how many passes.
    bool verified = false;
    // A std::map keyed by data line from 1, so both printers list the lines in increasing order;
    // the value is how many passes read back different bytes.
    std::map<int, long long> mismatchedLines;
    // Stays 8 unless a dry run of a non-fixed plan opened a process whose pointers are 8 bytes
    // wide, which sets 16.
    int pointerDigits = 8;   // a game's addresses in the steps of the dry run: its pointer width in hex digits
    int failedDataLine = 0;  // the data line the run stopped at, from 1; 0 when none
    std::string error;       // why a pass's addresses could not be found (as stderr says it); "" when they were
    // Starts false and only a completed path sets it, so a refused file or a kind with no run ends
    // in exit status 1.
    bool ok = false;
};

// Addresses are shown with 8 hex digits unless a caller passes a game's pointer width.
std::string Address(std::uint64_t a, int digits = 8) { return hex::Number(a, digits); }

// The kind of a float, double or 64-bit value where that is the line's value
// (a "-%" may also stand in a quoted name): the bytes to come begin with it.
// '\0' for any other line.
char NumberKindOf(const std::string& line, const std::vector<std::uint8_t>& next) {
    // The last "-%" is taken, since the value follows any "-%" inside the name.
    const std::size_t mark = line.rfind("-%");
    if (mark == std::string::npos) return '\0';
    // The text starts at the "%", the form ValueNumberKind and ValueBytesRead take.
    const std::string_view text = std::string_view(line).substr(mark + 1);
    if (EditEngine::ValueNumberKind(text) == '\0') return '\0';
    try {
        const std::vector<std::uint8_t> value = EditEngine::ValueBytesRead(text);
        // The kind is kept only when the value's bytes are the first bytes to be written; a "-%"
        // inside a quoted name that happened to read as a number would give other bytes and so no
        // kind.
        const bool same = next.size() >= value.size() && std::equal(value.begin(), value.end(), next.begin());
        return same ? EditEngine::ValueNumberKind(text) : '\0';
    } catch (const KeldoError&) {
        return '\0';
    }
}

// The first value's worth of bytes read as a number of the kind; "" when
// there are too few (the bytes there could not be read).
std::string NumberOf(char kind, const std::vector<std::uint8_t>& bytes) {
    return EditEngine::ValueNumberText(kind, bytes.data(), bytes.size());
}

// A refusal as the command line reports it: the window's boxes and the line.
void Refused(const runs::Refusal& refusal, ApplyReport& report) {
    // Appended rather than assigned, so notes gathered before planning stay in front of the
    // refusal's boxes.
    report.runMessages.insert(report.runMessages.end(), refusal.messages.begin(), refusal.messages.end());
    report.failedDataLine = refusal.dataLine;
    report.ok = false;
}

// --- save file ---

void SaveFileApply(platform::Services& services, const DclKeldo::CodeFile& file, const std::string& path,
                   const ApplyOptions& o, ApplyReport& report) {
    // The name comes from the save-file window when the file has one, otherwise it is empty.
    const std::string name = file.windows.file ? file.windows.file->savFileName : std::string();
    runs::SaveFileRun run(services.files, file, {path, name, o.backup, o.dryRun});
    auto planned = run.Plan();
    // The run's notes are taken before the refusal check, so a refused run still reports them.
    report.runMessages = run.Notes();
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) return Refused(*refusal, report);
    const runs::SaveFilePlan& plan = std::get<runs::SaveFilePlan>(planned);
    // A real run reports the boxes the window would show for its outcome, and is ok only when the
    // file was written.
    if (!o.dryRun) {
        const runs::SaveFileOutcome outcome = run.Execute(plan);
        const std::vector<Message> shown = runs::MessagesFor(outcome, file);
        report.runMessages.insert(report.runMessages.end(), shown.begin(), shown.end());
        report.failedDataLine = outcome.dataLine;
        report.ok = outcome.result == runs::SaveFileResult::Written;
        return;
    }
    // The bytes there now, and the checksum field as the run would leave it.
    try {
        const runs::SaveFilePreview preview = run.Preview(plan);
        for (const runs::RangePreview& r : preview.ranges) report.ranges.push_back({r, {}, NumberKindOf(r.dataLine, r.next)});
        report.sizeNow = static_cast<long long>(preview.sizeNow);
        report.sizeNew = static_cast<long long>(preview.sizeNew);
        report.checksumNow = preview.checksumNow;
        report.checksumNew = preview.checksumNew;
        for (const runs::ChecksumPreview& c : preview.checksums)
            report.checksums.push_back({c.tag, c.stored, c.stored, c.after});
        report.ok = true;
    } catch (const KeldoError& e) {
        if (auto m = RunTimeErrorMessage(e.Number(), false)) report.runMessages.push_back(std::move(*m));
        report.ok = false;
    }
}

// --- process memory ---

void ProcessError(const char* what, const std::string& name, long error, platform::Processes& processes,
                  std::ostream& err) {
    // A system error of 0 means none, and nothing is printed; otherwise e.g. "keldo: cannot open
    // NAME: " and the system's text for the code.
    if (error != 0) err << "keldo: " << what << name << ": " << processes.ProcessErrorText(error) << "\n";
}

// Which step of an address failed and why: "START: pointer read 2: ...".
std::string StepFailureText(const EditEngine::AddressFailure& f, const std::string& name,
                            platform::Processes& processes) {
    using Kind = EditEngine::AddressFailure::Kind;
    // f.end tells which of the line's two addresses failed.
    std::string text = std::string(f.end ? "END" : "START") + ": ";
    // The level counts the pointer reads, so a failure at the second read gives "pointer read 2".
    const std::string read = "pointer read " + std::to_string(f.level);
    switch (f.kind) {
    case Kind::ModuleList:
        text += "cannot list the modules of " + name + ": " + processes.ProcessErrorText(f.systemError);
        break;
    case Kind::ModuleMissing: text += "no module " + f.module + " is loaded in " + name; break;
    case Kind::PointerUnreadable:
        text += read + ": cannot read the pointer at " + Address(f.at) + ": " + processes.ProcessErrorText(f.systemError);
        break;
    case Kind::PointerNull: text += read + ": the pointer at " + Address(f.at) + " is null"; break;
    case Kind::SignatureNotFound: text += "signature: not found in " + f.module; break;
    case Kind::SignatureAmbiguous:
        // From 1000 matches the count is only a lower bound, so the text adds "or more".
        text += "signature: matches " + std::to_string(f.count) + (f.count >= 1000 ? " or more" : "") + " places in " +
                f.module;
        break;
    case Kind::RangeApart:
        text += "START and END lie " + std::to_string(f.count) + " bytes apart (more than 16 MiB): not written";
        break;
    case Kind::PastTop:
        // Level 0 is the base address itself; any other level is the pointer read at that level.
        text += (f.level == 0 ? std::string("the base") : read) + ": the offset carries the address past 64 bits";
        break;
    // Leaves only the "START: " or "END: " prefix.
    case Kind::None: break;
    }
    return text;
}

// The same, with the data line it concerns, as stderr says it.
std::string AddressFailureText(const EditEngine::AddressFailure& f, const std::vector<std::string>& lines,
                               const std::string& name, platform::Processes& processes) {
    // dataLine counts from 1; a dataLine of 0 turns i into the largest size_t, which fails the
    // bound check below, so the parentheses stay empty.
    const std::size_t i = static_cast<std::size_t>(f.dataLine) - 1;
    return "keldo: data line " + std::to_string(f.dataLine) + " (" + (i < lines.size() ? lines[i] : "") +
           "): " + StepFailureText(f, name, processes);
}

// Which process of the name the run took, when there was a choice.
void ChosenProcess(const runs::MemoryRun& run, const std::string& name, std::ostream& err) {
    // Printed only when more than one process had the name, since with one there was no choice to
    // report.
    if (run.Matched() > 1)
        err << "keldo: " << run.Matched() << " processes are named " << name << "; using process " << run.ProcessId()
            << "\n";
}

void MemoryDryRun(runs::MemoryRun& run, const runs::MemoryPlan& plan, const DclKeldo::CodeFile& file,
                  platform::Processes& processes, ApplyReport& report, std::ostream& err) {
    std::vector<EditEngine::AddressFailure> failures;
    const std::vector<runs::RangePreview> ranges = run.Preview(plan, failures);
    // Only a plan whose addresses are not fixed and that has an open process changes the width:
    // 4-byte pointers give 8 hex digits, any other width 16.
    if (!plan.fixed && run.Process()) report.pointerDigits = run.Process()->PointerWidth() == 4 ? 8 : 16;
    // Any address failure makes the dry run fail; read errors below can also clear ok.
    report.ok = failures.empty();
    // Of several failures, the first one's data line is reported as where the run stopped.
    if (!failures.empty()) report.failedDataLine = failures.front().dataLine;
    const std::vector<std::string> lines = file.DataLinesToEnd();
    for (const EditEngine::AddressFailure& f : failures)
        err << AddressFailureText(f, lines, plan.processName, processes) << "\n";
    for (const runs::RangePreview& r : ranges) {
        // A range whose current bytes could not be read still goes into the report; the error goes
        // to stderr and the dry run counts as failed.
        if (r.readError != 0) {
            err << "keldo: cannot read " << r.next.size() << " bytes at " << Address(r.start) << " in "
                << plan.processName << ": " << processes.ProcessErrorText(r.readError) << "\n";
            report.ok = false;
        }
        // A range whose addresses were not found carries its step's failure text, and the printers
        // show that text in place of its bytes.
        report.ranges.push_back({r, r.unresolved ? StepFailureText(r.unresolved, plan.processName, processes) : "",
                                 NumberKindOf(r.dataLine, r.next)});
    }
}

// Says whether the id asked for is not running at all or runs something else.
void NoSuchProcessId(std::uint32_t pid, const std::string& name, platform::Processes& processes, std::ostream& err) {
    std::string runs;
    bool running = false;
    // The whole list is scanned without stopping; the id counts as running when any entry has it,
    // and the last such entry with an executable gives the name shown.
    for (const platform::ProcessEntry& e : processes.ProcessList())
        if (e.id == pid) {
            running = true;
            if (!e.executables.empty()) runs = e.executables.front();
        }
    if (!running) err << "keldo: no process " << pid << " is running\n";
    else err << "keldo: process " << pid << " is not " << name << (runs.empty() ? "" : " (it runs " + runs + ")") << "\n";
}

void MemoryDryRunApply(platform::Services& services, const DclKeldo::CodeFile& file, const ApplyOptions& o,
                       ApplyReport& report, std::ostream& err) {
    platform::Processes& processes = services.processes;
    const std::string& name = file.CodeHeader.TargetProcessName;
    // A pid of 0 lets the run take the first process of the name that it can write.
    runs::MemoryRun run(processes, file, o.pid);
    auto planned = run.Plan();
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) {
        Refused(*refusal, report);
        ProcessError("cannot open ", name, refusal->systemError, processes, err);
        // The id is explained only when the refusal was about the process, an id was asked for,
        // and no process of the name matched at all.
        if (refusal->check == runs::Check::Process && o.pid != 0 && run.Matched() == 0)
            NoSuchProcessId(o.pid, name, processes, err);
        return;
    }
    ChosenProcess(run, name, err);
    MemoryDryRun(run, std::get<runs::MemoryPlan>(planned), file, processes, report, err);
}

// The run as the window makes it: the delay, the passes at the interval
// (as many as --passes asks, or until the game goes), an interrupt between two.
void MemoryApply(platform::Services& services, const DclKeldo::CodeFile& file, const ApplyOptions& o,
                 runs::SessionClock& clock, ApplyReport& report, std::ostream& err) {
    // A dry run takes its own path, with no delay, no passes and no session.
    if (o.dryRun) return MemoryDryRunApply(services, file, o, report, err);
    platform::Processes& processes = services.processes;
    const std::string& name = file.CodeHeader.TargetProcessName;
    // Without a memory window the interval is 0.
    const long long interval = file.windows.memory ? file.windows.memory->timerInterval : 0;
    // passes of 0 lets the session run as many passes as it makes.
    runs::MemorySession session(processes, file, {o.pid, interval, o.passes});
    // The delay notice is put in front of every message of the run itself.
    if (const auto notice = session.DelayNotice()) report.runMessages.push_back(*notice);
    // Returns when the session ends, or when the clock's wait returns false on an interrupt.
    const runs::SessionStep step = runs::RunToEnd(session, clock);
    report.runMessages.insert(report.runMessages.end(), step.messages.begin(), step.messages.end());
    report.passes = session.Passes();
    report.mismatchedLines = session.Mismatches();
    if (const runs::Refusal* refusal = session.RefusalMade()) {
        report.failedDataLine = refusal->dataLine;
        ProcessError("cannot open ", name, refusal->systemError, processes, err);
        if (refusal->check == runs::Check::Process && o.pid != 0 && session.Run().Matched() == 0)
            NoSuchProcessId(o.pid, name, processes, err);
        return;
    }
    const runs::MemoryOutcome* last = session.LastOutcome();
    if (!last) return;  // stopped during the wait: nothing written
    ChosenProcess(session.Run(), name, err);
    // Set only once a pass has run, so the verify counts are printed only for a run that wrote.
    report.verified = true;
    const runs::MemoryOutcome& outcome = *last;
    // Plural by count: 1 gives "1 whole pass", 3 gives "3 whole passes".
    const std::string whole = " whole pass" + std::string(report.passes == 1 ? "" : "es");
    switch (outcome.result) {
    case EditEngine::kMemoryWritten: break;
    case EditEngine::kMemoryNoProcess:
        // The game having gone is worth a line only after at least one pass; before any, only the
        // open error is printed.
        if (report.passes > 0)
            err << "keldo: " << name << " is no longer running; the run stopped after " << report.passes << whole << "\n";
        ProcessError("cannot open ", name, outcome.systemError, processes, err);
        break;
    default:
        // The failure text is also kept in report.error, so the JSON form carries it as well.
        if (outcome.addressFailure) {
            report.error = AddressFailureText(outcome.addressFailure, file.DataLinesToEnd(), name, processes);
            err << report.error << "\n";
            if (report.passes > 0) err << "keldo: the run stopped after " << report.passes << whole << "\n";
        } else {
            ProcessError("cannot write the memory of ", name, outcome.systemError, processes, err);
        }
        break;
    }
    report.failedDataLine = outcome.dataLine;
    // Only kMemoryWritten counts as a completed run; every other result gives exit status 1.
    report.ok = outcome.result == EditEngine::kMemoryWritten;
}

// --- registry ---

void RegistryApply(platform::Services& services, const DclKeldo::CodeFile& file, const ApplyOptions& o,
                   bool registryMissing, ApplyReport& report) {
    runs::RegistryRun run(services.registry, file);
    // Without a registry there is nothing to write (the note says why), but
    // the lines are checked all the same. A registry that may not be written
    // now (a Wine prefix whose wineserver runs) is the run's refusal, the dry
    // run's too.
    auto planned = registryMissing ? run.PlanValues() : run.Plan();
    // A refusal, whether over the values or over writing the registry now, ends the dry run as
    // well as the real one.
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) return Refused(*refusal, report);
    // With no registry, a real run writes nothing and ok stays false; only a dry run goes on to
    // list the values.
    if (registryMissing && !o.dryRun) return;
    const runs::RegistryPlan& plan = std::get<runs::RegistryPlan>(planned);
    if (o.dryRun) {
        // A registry dry run lists each value's kind and data and touches no key.
        report.values = plan.values;
        report.ok = true;
        return;
    }
    const runs::RegistryOutcome outcome = run.Execute(plan);
    report.runMessages = runs::MessagesFor(outcome);
    report.failedDataLine = outcome.dataLine;
    report.ok = outcome.written;
}

// The data line a run stopped at, as the text form names it.
std::string FailedLineText(const ShowResult& r, int dataLine) {
    // A line number outside the table gives empty text after the label.
    const auto& lines = r.dataLines;
    const std::string text = dataLine >= 1 && static_cast<std::size_t>(dataLine) <= lines.size()
                                 ? lines[static_cast<std::size_t>(dataLine) - 1]
                                 : std::string();
    return LoadStr(1240) + std::to_string(dataLine) + ": " + text;
}

// How a line's addresses were found, one step a line of text.
void PrintTextSteps(const runs::RangePreview& g, int digits, std::ostream& out) {
    // Two rounds, START then END; a preview that is not a range prints its single address's steps
    // without a label.
    for (std::size_t which = 0; which < 2; ++which) {
        const char* label = !g.range ? "" : which == 0 ? "START " : "END   ";
        for (const EditEngine::AddressStep& s : g.steps[which]) {
            out << "    " << label;
            switch (s.kind) {
            case EditEngine::AddressStep::Kind::Module: out << "module " << s.module << " at " << Address(s.value, digits) << "\n"; break;
            case EditEngine::AddressStep::Kind::Signature:
                out << "signature in " << s.module << " at " << Address(s.value, digits) << "\n";
                break;
            case EditEngine::AddressStep::Kind::Relative:
                out << "relative at " << Address(s.at, digits) << " = " << Address(s.value, digits) << "\n";
                break;
            case EditEngine::AddressStep::Kind::Pointer:
                out << "pointer at " << Address(s.at, digits) << " = " << Address(s.value, digits) << "\n";
                break;
            }
        }
    }
}

void PrintJsonSteps(const runs::RangePreview& g, int digits, std::ostream& out) {
    for (std::size_t which = 0; which < 2; ++which) {
        // A side with no steps gets no member at all, so an address found without steps has
        // neither "start_steps" nor "end_steps".
        if (g.steps[which].empty()) continue;
        out << (which == 0 ? ", \"start_steps\": [" : ", \"end_steps\": [");
        for (std::size_t k = 0; k < g.steps[which].size(); ++k) {
            const EditEngine::AddressStep& s = g.steps[which][k];
            out << (k ? ", " : "");
            if (s.kind == EditEngine::AddressStep::Kind::Module)
                out << "{\"module\": " << json::String(s.module) << ", \"base\": " << json::String(Address(s.value, digits)) << "}";
            else if (s.kind == EditEngine::AddressStep::Kind::Signature)
                out << "{\"signature_in\": " << json::String(s.module) << ", \"at\": " << json::String(Address(s.value, digits))
                    << "}";
            else if (s.kind == EditEngine::AddressStep::Kind::Relative)
                out << "{\"relative_at\": " << json::String(Address(s.at, digits))
                    << ", \"target\": " << json::String(Address(s.value, digits)) << "}";
            else
                out << "{\"pointer_at\": " << json::String(Address(s.at, digits))
                    << ", \"value\": " << json::String(Address(s.value, digits)) << "}";
        }
        out << "]";
    }
}

// A game's range in pages it may not write itself (written through their protection).
const char* PagesWord(platform::PageAccess access) {
    // Any other access gives "", which callers test through its first character to leave the note
    // out.
    return access == platform::PageAccess::Code ? "code" : access == platform::PageAccess::ReadOnly ? "read-only" : "";
}

void PrintReport(const ShowResult& r, const ApplyReport& report, const ApplyOptions& o, std::ostream& out) {
    // PrintJsonMembers writes the show object without its closing brace; the members below are
    // added and "}\n" closes it, so the output stays one JSON object on one line.
    if (o.json) {
        PrintJsonMembers(r, out);
        out << ", \"run_messages\": ";
        PrintJsonMessages(report.runMessages, out);
        // A passes value of -1 means not a memory run, and the member is left out.
        if (report.passes >= 0) out << ", \"passes\": " << report.passes;
        if (report.failedDataLine > 0) out << ", \"failed_data_line\": " << report.failedDataLine;
        if (!report.error.empty()) out << ", \"error\": " << json::String(report.error);
        if (report.verified) {
            long long mismatches = 0;
            // The total counts a pass once for each line that differed in it, so two lines
            // differing in the same pass add 2.
            for (const auto& [line, passes] : report.mismatchedLines) mismatches += passes;
            out << ", \"verify_mismatches\": " << mismatches;
            if (!report.mismatchedLines.empty()) {
                out << ", \"mismatched_data_lines\": [";
                bool first = true;
                for (const auto& [line, passes] : report.mismatchedLines) {
                    out << (first ? "" : ", ") << "{\"data_line\": " << line << ", \"passes\": " << passes << "}";
                    first = false;
                }
                out << "]";
            }
        }
        // A registry dry run lists values; any other dry run lists ranges.
        if (o.dryRun && !report.values.empty()) {
            out << ", \"dry_run\": [";
            for (std::size_t i = 0; i < report.values.size(); ++i) {
                const auto& v = report.values[i];
                out << (i ? ", " : "") << "{\"name\": " << json::String(v.name) << ", \"kind\": " << json::String(v.kind)
                    << ", \"data\": " << json::String(v.data) << "}";
            }
            out << "]";
        } else if (o.dryRun && (report.ok || !report.ranges.empty())) {
            out << ", \"dry_run\": [";
            for (std::size_t i = 0; i < report.ranges.size(); ++i) {
                const runs::RangePreview& g = report.ranges[i].preview;
                out << (i ? ", " : "") << "{\"data_line\": " << json::String(g.dataLine);
                PrintJsonSteps(g, report.pointerDigits, out);
                // An unresolved range gets its data line, steps and error, and no bytes.
                if (!report.ranges[i].unresolved.empty()) {
                    out << ", \"error\": " << json::String(report.ranges[i].unresolved) << "}";
                    continue;
                }
                // The range start keeps 8 digits here, while the steps use the game's pointer
                // width.
                out << ", \"start\": " << json::String(Address(g.start)) << ", \"length\": " << g.length
                    << ", \"now\": " << json::String(hex::Bytes(g.now.data(), g.now.size()))
                    << ", \"new\": " << json::String(hex::Bytes(g.next.data(), g.next.size()));
                if (*PagesWord(g.access)) out << ", \"pages\": " << json::String(PagesWord(g.access));
                if (const char kind = report.ranges[i].kind; kind != '\0')
                    out << ", \"kind\": " << json::String(EditEngine::ValueNumberKindName(kind))
                        << ", \"now_value\": " << json::String(NumberOf(kind, g.now))
                        << ", \"new_value\": " << json::String(NumberOf(kind, g.next));
                out << "}";
            }
            out << "]";
            if (!report.checksumNow.empty())
                out << ", \"checksum\": {\"now\": " << json::String(report.checksumNow)
                    << ", \"new\": " << json::String(report.checksumNew) << "}";
            if (!report.checksums.empty()) {
                out << ", \"checksums\": [";
                for (std::size_t i = 0; i < report.checksums.size(); ++i) {
                    const auto& c = report.checksums[i];
                    out << (i ? ", " : "") << "{\"tag\": " << json::String(c.tag)
                        << ", \"stored\": " << json::String(c.stored) << ", \"now\": " << json::String(c.now)
                        << ", \"new\": " << json::String(c.after) << "}";
                }
                out << "]";
            }
            if (report.sizeNow >= 0)
                out << ", \"size\": {\"now\": " << report.sizeNow << ", \"new\": " << report.sizeNew << "}";
        }
        if (r.registryMissing) out << ", \"note\": " << json::String(LoadStr(r.registryNote));
        out << "}\n";
        return;
    }
    // The text form prints the show lines first, then the run's own lines below them.
    PrintText(r, out);
    for (const auto& m : report.runMessages) out << "run:      " << MessageLine(m) << "\n";
    if (report.failedDataLine > 0) out << "stopped:  " << FailedLineText(r, report.failedDataLine) << "\n";
    if (report.passes >= 0) out << "passes:   " << report.passes << "\n";
    for (const auto& [line, passes] : report.mismatchedLines)
        out << "verify:   " << FailedLineText(r, line) << " read back different after " << passes << " of "
            << report.passes << (report.passes == 1 ? " pass\n" : " passes\n");
    // The dry-run section is shown under the same condition as in the JSON form.
    if (!o.dryRun || (!report.ok && report.ranges.empty())) return;
    out << "dry run:  nothing written\n";
    for (const auto& v : report.values) out << "  " << v.name << ": " << v.kind << " " << v.data << "\n";
    for (const ShownRange& shown : report.ranges) {
        const runs::RangePreview& g = shown.preview;
        out << "  " << g.dataLine << "\n";
        PrintTextSteps(g, report.pointerDigits, out);
        if (!shown.unresolved.empty()) {
            out << "    not resolved: " << shown.unresolved << "\n";
            continue;
        }
        // A range of length 0 (END before START) writes nothing and is said so.
        if (g.length == 0) {
            out << "    nothing\n";
            continue;
        }
        // The end shown is start + length - 1, and " ..." marks a range longer than
        // runs::kPreviewBytes.
        out << "    " << Address(g.start) << ".." << Address(g.start + g.length - 1) << "  now "
            << hex::Bytes(g.now.data(), g.now.size()) << "  new " << hex::Bytes(g.next.data(), g.next.size())
            << (g.length > runs::kPreviewBytes ? " ..." : "")
            << (*PagesWord(g.access) ? std::string("  (") + PagesWord(g.access) + ")" : std::string()) << "\n";
        if (shown.kind != '\0')
            out << "    " << EditEngine::ValueNumberKindName(shown.kind) << "  now " << NumberOf(shown.kind, g.now)
                << "  new " << NumberOf(shown.kind, g.next) << "\n";
    }
    if (!report.checksumNow.empty())
        out << "  checksum " << r.file.CodeHeader.ChecksumAddress << "  now " << report.checksumNow << "  new "
            << report.checksumNew << "\n";
    for (const auto& c : report.checksums)
        out << "  #CHECKSUM:" << c.tag << "\n    stored " << c.stored << "  now " << c.now << "  new " << c.after << "\n";
    // The size is shown only when a range past the end makes the file grow.
    if (report.sizeNew > report.sizeNow)
        out << "  file size  now " << report.sizeNow << "  new " << report.sizeNew << " (bytes; the file grows)\n";
}

// The short form printed after each parse error; the long text is help's.
constexpr const char* kUsage =
    "usage: keldo apply CODEFILE [--save PATH] [--backup] [--host-os NAME] [--passes N] [--pid N] [--dry-run] [--json]\n";

std::optional<ApplyOptions> Parse(const std::vector<std::string>& args, std::ostream& err) {
    ApplyOptions o;
    // Starts at 1 to skip the word "apply".
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value, given last, fails its test and ends in the usage error.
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
            // Digits only, at most 12 of them so std::stoll cannot overflow, and at least 1: "0"
            // and "+5" are refused, "3" gives 3 passes.
            if (n.empty() || n.size() > 12 || n.find_first_not_of("0123456789") != std::string::npos || std::stoll(n) < 1) {
                err << "keldo: --passes wants a whole number from 1\n" << kUsage;
                return std::nullopt;
            }
            o.passes = std::stoll(n);
        } else if (a == "--pid" && hasValue) {
            const std::string& n = args[++i];
            // At most 10 digits keeps std::stoull in range, then 1 to 0xFFFFFFFF: 4294967296 is
            // refused.
            if (n.empty() || n.size() > 10 || n.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(n) < 1 || std::stoull(n) > 0xFFFFFFFFull) {
                err << "keldo: --pid wants a process id\n" << kUsage;
                return std::nullopt;
            }
            o.pid = static_cast<std::uint32_t>(std::stoull(n));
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

// The same path, whichever separators it is written with.
bool SamePath(std::string a, std::string b) {
    // Only separators are made alike; a difference in case still counts as another path, e.g.
    // "C:/Game/a.sav" and "C:\Game\a.sav" match.
    for (std::string* s : {&a, &b})
        for (char& c : *s)
            if (c == '/') c = '\\';
    return a == b;
}

}  // namespace

int ApplyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::string& winePrefix) {
    const auto options = Parse(args, err);
    // Parse has already printed what was wrong.
    if (!options) return 2;
    const ApplyOptions& o = *options;

    CliServices cli(winePrefix);
    platform::Services services = cli.Get();
    // Declared before the clock, which keeps a reference to it.
    const platform::InterruptWatch interrupts;
    InterruptibleClock clock(interrupts);
    const int platformId = o.platformId ? *o.platformId : services.system.WindowsPlatformId();
    const ShowResult r = LoadCodeFile(services, o.file, DclKeldo::HostOsNameFor(platformId));
    const DclKeldo::CodeFile& file = r.file;
    ApplyReport report;

    // A refused file runs nothing; the report stays empty and not ok, and exit status is 1.
    if (r.accepted) {
        switch (file.recognised.kind) {
        case DclKeldo::kTargetFile: {
            const auto& window = file.windows.file;
            // The path comes from the window only when it fixes it; otherwise --save gives it, and
            // without --save it stays empty.
            std::string path = window && window->pathFixed ? window->savFilePath : std::string();
            if (o.save) {
                // A fixed path and a --save naming another is a usage error with status 2, before
                // anything is read or written.
                if (window && window->pathFixed && !SamePath(path, *o.save)) {
                    err << "keldo: the code file fixes the save file as '" << path << "'; --save names another\n";
                    return 2;
                }
                path = *o.save;
            }
            SaveFileApply(services, file, path, o, report);
            break;
        }
        case DclKeldo::kTargetProcess: MemoryApply(services, file, o, clock, report, err); break;
        case DclKeldo::kTargetRegistry:
            // registryNote equal to kNoRegistry is what marks a system with no registry to write.
            RegistryApply(services, file, o, r.registryNote == kNoRegistry, report);
            break;
        // Any other recognised kind runs nothing, so ok stays false.
        default: break;
        }
    }
    PrintReport(r, report, o, out);
    // Flushed before the status is worked out, so the report is out before the process ends.
    out.flush();
    // Stopped from outside: the run went to a safe point first, and the exit
    // status says it was stopped.
    if (const int stopped = interrupts.Requested()) return stopped;
    // Status 0 only for an accepted file whose run completed; everything else is 1.
    return r.accepted && report.ok ? 0 : 1;
}

}  // namespace keldo
