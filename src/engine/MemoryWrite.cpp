#include "engine/MemoryWrite.h"

#include <algorithm>

#include "base/Utf8.h"
#include "engine/ValueEncoding.h"

namespace keldo::EditEngine {
namespace {

// A range longer than this goes in blocks of it, so a fill over a large range
// needs no buffer of its size.
constexpr std::size_t kBlockBytes = 64 * 1024;

struct Found {
    std::unique_ptr<platform::ProcessMemory> process;
    long error = 0;
};

// One look at the process list; the first process of that name is opened.
Found FindAndOpen(const std::string& name) {
    Found found;
    const std::uint32_t id = ProcessIdFind(name);
    if (id == 0) return found;
    found.error = platform::Sys().ProcessOpen(id, platform::kProcessVmAccess, found.process);
    if (found.error != 0) found.process.reset();
    return found;
}

// The plan's bytes into the process; 0 or the system's error code.
long PlanWrite(platform::ProcessMemory& process, const WritePlan& plan) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(plan.length, kBlockBytes)));
    for (std::uint64_t offset = 0; offset < plan.length; offset += block.size()) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(plan.length - offset, block.size()));
        plan.Fill(offset, block.data(), count);
        std::size_t done = 0;
        if (const long error = process.Write(plan.start + offset, block.data(), count, done); error != 0) return error;
    }
    return 0;
}

}  // namespace

std::string ProcessFileName(std::string_view executable) {
    const std::size_t p = executable.find_last_of("\\/");
    return std::string(p == std::string_view::npos ? executable : executable.substr(p + 1));
}

bool ProcessNameMatches(const platform::ProcessEntry& entry, std::string_view name) {
    const std::string wanted = utf8::Upper(name);
    for (const std::string& executable : entry.executables)
        if (utf8::Upper(ProcessFileName(executable)) == wanted) return true;
    return false;
}

std::uint32_t ProcessIdFind(const std::string& name) {
    for (const platform::ProcessEntry& entry : platform::Sys().ProcessList())
        if (ProcessNameMatches(entry, name)) return entry.id;
    return 0;
}

std::unique_ptr<platform::ProcessMemory> ProcessOpen(const std::string& name) {
    return FindAndOpen(name).process;
}

MemoryPassOutcome MemoryPassWrite(const std::string& name, const std::vector<std::string>& dataLines) {
    const std::vector<WritePlan> plans = WritePlansRead(dataLines);
    MemoryPassOutcome outcome;
    if (plans.empty()) return outcome;
    Found found = FindAndOpen(name);
    if (!found.process) {
        outcome.result = kMemoryNoProcess;
        outcome.systemError = found.error;
        return outcome;
    }
    for (const WritePlan& plan : plans) {
        if (const long error = PlanWrite(*found.process, plan); error != 0) {
            outcome.result = kMemoryWriteFailed;
            outcome.systemError = error;
            return outcome;
        }
        ++outcome.linesWritten;
    }
    return outcome;
}

int MemoryWrite(const std::string& name, const std::string& dataLine) {
    return MemoryPassWrite(name, {dataLine}).result;
}

}  // namespace keldo::EditEngine
