// seeds: datalines
// dict: dataline.dict
//
// A data line read and turned into its write plan. Bad lines end in a
// run-time error with a number; a line that reads gives a plan whose bytes are
// the value repeated from its start, and never more than END allows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/KeldoError.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    EditEngine::DataLine read;
    try {
        read = EditEngine::DataLineRead(line);
    } catch (const KeldoError& e) {
        const int n = e.Number();
        Require(n == kErrInvalidArgument || n == kErrTypeMismatch || n == kErrOverflow);
        return 0;
    }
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
