#include "engine/MemoryWrite.h"

#include <algorithm>

namespace keldo::EditEngine {
namespace {

// The bytes of a pass go to the process as ranges of one buffer, as many
// ranges a call as fit about a megabyte; a range longer than a piece is cut
// into pieces, so a fill over a large range needs no buffer of its size.
constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr std::size_t kCallBytes = 1024 * 1024;

struct PassBytes {
    std::vector<std::uint8_t> bytes;
    std::vector<platform::MemoryRange> ranges;
    std::vector<std::size_t> planOfRange;
};

// The next call's worth of ranges, from plan `plan` at `offset` on; both move
// on past what was gathered.
void Gather(const std::vector<WritePlan>& plans, std::size_t& plan, std::uint64_t& offset, PassBytes& out) {
    out.bytes.clear();
    out.ranges.clear();
    out.planOfRange.clear();
    std::vector<std::size_t> starts;
    while (plan < plans.size() && out.bytes.size() < kCallBytes) {
        const WritePlan& p = plans[plan];
        if (offset >= p.length) {
            ++plan;
            offset = 0;
            continue;
        }
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(p.length - offset, kPieceBytes));
        starts.push_back(out.bytes.size());
        out.bytes.resize(out.bytes.size() + count);
        p.Fill(offset, out.bytes.data() + starts.back(), count);
        out.ranges.push_back({p.start + offset, nullptr, count});
        out.planOfRange.push_back(plan);
        offset += count;
    }
    // The buffer has stopped growing: point the ranges into it.
    for (std::size_t i = 0; i < out.ranges.size(); ++i) out.ranges[i].bytes = out.bytes.data() + starts[i];
}

}  // namespace

std::uint32_t ProcessIdFind(platform::Processes& processes, const std::string& name) {
    const std::vector<platform::ProcessEntry> named = processes.ProcessesNamed(name);
    return named.empty() ? 0 : named.front().id;
}

OpenedProcess ProcessOpen(platform::Processes& processes, const std::string& name) {
    OpenedProcess opened;
    opened.id = ProcessIdFind(processes, name);
    if (opened.id == 0) return opened;
    opened.error = processes.ProcessOpen(opened.id, opened.memory);
    if (opened.error != 0) opened.memory.reset();
    return opened;
}

MemoryPassOutcome MemoryPlansWrite(platform::ProcessMemory& process, const std::vector<WritePlan>& plans) {
    MemoryPassOutcome outcome;
    PassBytes pass;
    std::size_t plan = 0;
    std::uint64_t offset = 0;
    while (plan < plans.size()) {
        Gather(plans, plan, offset, pass);
        if (pass.ranges.empty()) break;
        std::size_t failed = 0;
        if (const long error = process.WriteRanges(pass.ranges, failed); error != 0) {
            outcome.result = kMemoryWriteFailed;
            outcome.systemError = error;
            outcome.linesWritten = failed < pass.planOfRange.size() ? pass.planOfRange[failed] : plans.size();
            return outcome;
        }
    }
    outcome.linesWritten = plans.size();
    return outcome;
}

int MemoryWrite(platform::Processes& processes, const std::string& name, const std::string& dataLine) {
    const std::vector<WritePlan> plans{WritePlanOf(dataLine)};
    OpenedProcess opened = ProcessOpen(processes, name);
    if (!opened.memory) return kMemoryNoProcess;
    return MemoryPlansWrite(*opened.memory, plans).result;
}

}  // namespace keldo::EditEngine
