// seeds: datalines
// dict: dataline.dict
//
// A data line read and turned into its write plan, as a save file's and as a
// process target's. Bad lines end in a run-time error with a number; a line
// that reads gives a plan whose bytes are the value repeated from its start,
// and never more than END allows. A line the save-file reading takes means the
// same for a process target, and a process target's address written back
// reads as the same address.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/KeldoError.h"
#include "engine/MemoryAddress.h"
#include "engine/ValueEncoding.h"

using namespace keldo;

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

// Fill and ByteAt agree on count bytes from offset.
void CheckBytes(const EditEngine::WritePlan& plan, std::uint64_t offset, std::size_t count) {
    std::uint8_t buf[257];
    plan.Fill(offset, buf, count);
    for (std::size_t k = 0; k < count; ++k) Require(buf[k] == plan.ByteAt(offset + k));
}

bool KnownError(const KeldoError& e) {
    const int n = e.Number();
    return n == kErrInvalidArgument || n == kErrTypeMismatch || n == kErrOverflow;
}

// The process target's reading; false when the line is refused.
bool MemoryLineOf(std::string_view line, EditEngine::MemoryLine& m) {
    try {
        m = EditEngine::MemoryLineRead(line);
    } catch (const KeldoError& e) {
        Require(KnownError(e));
        return false;
    }
    Require(!m.value.empty());
    for (const EditEngine::MemoryAddress* a : {&m.start, &m.end}) {
        Require(!a->offsets.empty());
        const std::string text = EditEngine::MemoryAddressText(*a);
        Require(EditEngine::MemoryAddressRead(text) == *a);
    }
    // A signature's pattern found in any bytes (here the line's own) only
    // where it matches.
    if (m.start.base == EditEngine::MemoryAddress::Base::Signature) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
        for (const std::uint64_t at : EditEngine::PatternFind(m.start.pattern, bytes, line.size(), 0, 8)) {
            Require(at + m.start.pattern.size() <= line.size());
            for (std::size_t i = 0; i < m.start.pattern.size(); ++i)
                Require(m.start.pattern[i] < 0 || bytes[at + i] == m.start.pattern[i]);
        }
    }
    // A float, double or 64-bit value reads back as a number.
    const std::size_t mark = line.rfind("-%");
    if (mark != std::string_view::npos && EditEngine::ValueNumberKind(line.substr(mark + 1)) != '\0') {
        try {
            if (EditEngine::ValueBytesRead(line.substr(mark + 1)) == m.value)
                Require(!EditEngine::ValueNumberText(EditEngine::ValueNumberKind(line.substr(mark + 1)), m.value.data(),
                                                     m.value.size())
                             .empty());
        } catch (const KeldoError& e) {
            Require(KnownError(e));
        }
    }
    if (m.Fixed()) {
        const EditEngine::WritePlan plan = EditEngine::WritePlanOf(m);
        Require(plan.length == 0 || plan.start + (plan.length - 1) >= plan.start);  // never wraps round
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)EditEngine::UnquotedDashModule(line);
    EditEngine::MemoryLine m;
    const bool memoryRead = MemoryLineOf(line, m);
    EditEngine::DataLine read;
    try {
        read = EditEngine::DataLineRead(line);
    } catch (const KeldoError& e) {
        Require(KnownError(e));
        return 0;
    }
    // Valid for a save file: the same addresses and bytes for a process.
    Require(memoryRead && m.Fixed() && m.start.number == read.start && m.end.number == read.end && m.value == read.value);
    Require(!read.value.empty());
    const EditEngine::WritePlan plan = EditEngine::WritePlanOf(read);
    Require(plan.start == read.start && plan.value == read.value);
    if (read.end < read.start) {
        Require(plan.length == 0);
        return 0;
    }
    // Repetitions start at or before END; the last may run n - 1 bytes past it.
    const std::uint64_t n = read.value.size();
    Require(plan.length >= n && plan.length % n == 0);
    Require(plan.length <= std::uint64_t{read.end} - read.start + n);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(plan.length, 257));
    CheckBytes(plan, 0, count);
    CheckBytes(plan, plan.length - count, count);
    return 0;
}
