// What a run would write, shown before it writes (the command line's dry run):
// for each data line the place, the bytes there now and the bytes to come.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/MemoryAddress.h"
#include "engine/ValueEncoding.h"

namespace keldo::runs {

// At most this many bytes of a range are shown; a fill over a large range
// shows its beginning.
constexpr std::uint64_t kPreviewBytes = 256;

struct RangePreview {
    std::string dataLine;
    std::uint64_t start = 0, length = 0;
    std::vector<std::uint8_t> now;   // the bytes there now (fewer past a file's end; none when unreadable)
    std::vector<std::uint8_t> next;  // the bytes to come
    // A process target's line that names a module or a pointer: how START
    // ([0]) and END ([1]) were found.
    std::array<std::vector<EditEngine::AddressStep>, 2> steps;
    bool range = false;                     // the line has an END of its own
    EditEngine::AddressFailure unresolved;  // why its addresses could not be found (nothing else is known then)
    long readError = 0;                     // the system's code when the bytes there now could not be read
    // A game's range in pages it may not write itself (its code, read-only
    // data), which the run writes through their protection.
    platform::PageAccess access = platform::PageAccess::Writable;
};

// The range of one data line's plan, its bytes to come filled in.
RangePreview RangePreviewOf(const std::string& dataLine, const EditEngine::WritePlan& plan);

// A data line's float, double or 64-bit value as the bytes it gives and back
// as a number ("    float 100.5 = 0000C942"), so a typo in the number shows;
// "" for other lines and lines that do not read.
std::string ValueDecoded(const std::string& line);

}  // namespace keldo::runs
