// Writing a running game's memory: the process found by its executable's name,
// opened for memory access, and the bytes of data lines written into it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/MemoryAddress.h"
#include "engine/ValueEncoding.h"
#include "platform/Processes.h"

namespace keldo::EditEngine {

// A process opened for memory access, with what the system said when it was not.
struct OpenedProcess {
    std::unique_ptr<platform::ProcessMemory> memory;  // nullptr when there is none
    std::uint32_t id = 0;        // the process opened; when none opened, the first that refused; 0 when none matched
    long error = 0;              // the system's code for the first open that failed
    std::size_t matched = 0;     // processes of the name (of the name and the id, when an id is given)
};
// The first process of that name, in the system's order, that opens for memory
// writing: one that refuses (another user's, a protected one) is passed over
// for the next. A non-zero id takes only the process of that id, if it has the name.
[[nodiscard]] OpenedProcess ProcessOpen(platform::Processes& processes, const std::string& name,
                                        std::uint32_t id = 0);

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

// Reads back what a pass wrote and compares it with what was meant, byte for
// byte, where no later line of the pass wrote over it. The indexes of the plans
// whose bytes differ (the game wrote in between, or a protection ignored the
// write), or could not be read back, in order.
[[nodiscard]] std::vector<std::size_t> MemoryPlansVerify(platform::ProcessMemory& process,
                                                         const std::vector<WritePlan>& plans);

}  // namespace keldo::EditEngine
