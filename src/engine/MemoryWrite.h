// Writing a running game's memory: the process found by its executable's name,
// opened for memory access, and the bytes of data lines written into it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ValueEncoding.h"
#include "platform/Processes.h"

namespace keldo::EditEngine {

// The id of the first running process of that name in the system's order; 0 when none.
[[nodiscard]] std::uint32_t ProcessIdFind(platform::Processes& processes, const std::string& name);

// A process opened for memory access, with what the system said when it was not.
struct OpenedProcess {
    std::unique_ptr<platform::ProcessMemory> memory;  // nullptr when there is none
    std::uint32_t id = 0;                             // 0 when no process has the name
    long error = 0;                                   // the system's code when the open failed
};
// The first process of that name opened for memory writing.
[[nodiscard]] OpenedProcess ProcessOpen(platform::Processes& processes, const std::string& name);

// What a write into a process came to.
enum MemoryResult : int {
    kMemoryWritten = 0,      // every byte written
    kMemoryNoProcess = 1,    // no process of that name, or it could not be opened
    kMemoryWriteFailed = 2,  // a write failed; the bytes before it stay written
};

// One pass of write plans into an open process: every byte in as few system
// calls as the system allows (ProcessMemory::WriteRanges). Plans are written
// in order, so where two meet the later one's bytes stay.
struct MemoryPassOutcome {
    int result = kMemoryWritten;
    std::size_t linesWritten = 0;  // plans complete before the failure (all when result is 0)
    long systemError = 0;          // the system's code for an open or write that failed, 0 if none
};
[[nodiscard]] MemoryPassOutcome MemoryPlansWrite(platform::ProcessMemory& process, const std::vector<WritePlan>& plans);

// One data line written into the first process of that name: 0, 1 or 2 as
// above. A malformed line throws its KeldoError before any process is looked up.
[[nodiscard]] int MemoryWrite(platform::Processes& processes, const std::string& name, const std::string& dataLine);

}  // namespace keldo::EditEngine
