#include "engine/MemoryWrite.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "base/KeldoError.h"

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

OpenedProcess ProcessOpen(platform::Processes& processes, const std::string& name, std::uint32_t id) {
    OpenedProcess opened;
    std::vector<platform::ProcessEntry> named = processes.ProcessesNamed(name);
    if (id != 0) std::erase_if(named, [id](const platform::ProcessEntry& e) { return e.id != id; });
    opened.matched = named.size();
    for (const platform::ProcessEntry& entry : named) {
        try {
            opened.memory = processes.ProcessOpen(entry.id);
            opened.id = entry.id;
            return opened;
        } catch (const KeldoError& e) {
            if (opened.error == 0) {
                opened.error = e.SystemCode();
                opened.id = entry.id;
            }
        }
    }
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
        try {
            process.WriteRanges(pass.ranges);
        } catch (const platform::MemoryRangeError& e) {
            outcome.result = kMemoryWriteFailed;
            outcome.systemError = e.SystemCode();
            outcome.linesWritten = e.Range() < pass.planOfRange.size() ? pass.planOfRange[e.Range()] : plans.size();
            return outcome;
        }
    }
    outcome.linesWritten = plans.size();
    return outcome;
}

std::vector<std::size_t> MemoryPlansVerify(platform::ProcessMemory& process, const std::vector<WritePlan>& plans) {
    // The parts of each plan that no later plan writes over: usually the whole
    // plan, as lines seldom meet; otherwise worked out from the last plan back.
    struct Part {
        std::size_t plan;
        std::uint64_t from, to;  // plan offsets, to exclusive
    };
    std::vector<Part> parts;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < plans.size(); ++i)
        if (plans[i].length > 0) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return plans[a].start < plans[b].start; });
    bool meet = false;
    for (std::size_t k = 1; k < order.size() && !meet; ++k) {
        const WritePlan& a = plans[order[k - 1]];
        meet = plans[order[k]].start - a.start < a.length;
    }
    if (!meet) {
        for (std::size_t i = 0; i < plans.size(); ++i)
            if (plans[i].length > 0) parts.push_back({i, 0, plans[i].length});
    } else {
        std::map<std::uint64_t, std::uint64_t> covered;  // first address -> last address, disjoint
        for (std::size_t i = plans.size(); i-- > 0;) {
            const WritePlan& p = plans[i];
            if (p.length == 0) continue;
            const std::uint64_t lo = p.start, hi = p.start + (p.length - 1);
            auto it = covered.upper_bound(lo);
            if (it != covered.begin() && std::prev(it)->second >= lo) --it;
            std::uint64_t cursor = lo, mergedLo = lo, mergedHi = hi;
            bool rest = true;  // cursor..hi is still to be looked at
            while (it != covered.end() && it->first <= hi) {
                if (rest && it->first > cursor) parts.push_back({i, cursor - p.start, it->first - p.start});
                if (it->second >= hi) rest = false;
                else cursor = std::max(cursor, it->second + 1);
                mergedLo = std::min(mergedLo, it->first);
                mergedHi = std::max(mergedHi, it->second);
                it = covered.erase(it);
            }
            if (rest) parts.push_back({i, cursor - p.start, p.length});
            covered[mergedLo] = mergedHi;
        }
    }

    // Read back a call's worth at a time, as the writes went.
    std::vector<bool> differs(plans.size(), false);
    std::vector<std::uint8_t> got, want;
    std::vector<platform::MemoryReadRange> ranges;
    std::vector<long> errors;
    struct Piece {
        std::size_t plan;
        std::uint64_t offset;
        std::size_t at, count;
    };
    std::vector<Piece> pieces;
    std::size_t part = 0;
    std::uint64_t offset = parts.empty() ? 0 : parts[0].from;
    while (part < parts.size()) {
        pieces.clear();
        std::size_t total = 0;
        while (part < parts.size() && total < kCallBytes) {
            const Part& pt = parts[part];
            if (offset >= pt.to) {
                if (++part < parts.size()) offset = parts[part].from;
                continue;
            }
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(pt.to - offset, kPieceBytes));
            pieces.push_back({pt.plan, offset, total, count});
            total += count;
            offset += count;
        }
        got.assign(total, 0);
        ranges.clear();
        for (const Piece& pc : pieces) ranges.push_back({plans[pc.plan].start + pc.offset, got.data() + pc.at, pc.count});
        // A piece that cannot be read back counts as differing.
        RangesReadNear(process, ranges, errors);
        for (std::size_t k = 0; k < pieces.size(); ++k)
            if (errors[k] != 0) differs[pieces[k].plan] = true;
        for (const Piece& pc : pieces) {
            if (differs[pc.plan]) continue;
            want.resize(pc.count);
            plans[pc.plan].Fill(pc.offset, want.data(), pc.count);
            if (!std::equal(want.begin(), want.end(), got.begin() + static_cast<std::ptrdiff_t>(pc.at)))
                differs[pc.plan] = true;
        }
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < plans.size(); ++i)
        if (differs[i]) out.push_back(i);
    return out;
}

}  // namespace keldo::EditEngine
