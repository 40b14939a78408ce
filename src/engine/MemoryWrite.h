// Writing a running game's memory: the process found by its executable's name,
// opened for memory access, and the bytes of data lines written into it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Os.h"

namespace keldo::EditEngine {

// The file-name part of what the system says a process runs: the text after
// the last "\" or "/" (a program under Wine is listed with its Windows path).
std::string ProcessFileName(std::string_view executable);
// True when one of the entry's executables has that file name, letter case ignored.
bool ProcessNameMatches(const platform::ProcessEntry& entry, std::string_view name);

// The id of the first running process of that name in the system's order; 0 when none.
std::uint32_t ProcessIdFind(const std::string& name);
// The first process of that name opened for memory writing; nullptr when there
// is none or it cannot be opened. Closed when the object goes.
std::unique_ptr<platform::ProcessMemory> ProcessOpen(const std::string& name);

// What a write into a process came to.
enum MemoryResult : int {
    kMemoryWritten = 0,      // every byte written
    kMemoryNoProcess = 1,    // no process of that name, or it could not be opened
    kMemoryWriteFailed = 2,  // a write failed; the bytes before it stay written
};

// One pass over data lines, as a window's run or timer tick makes it. Every
// line is read and converted first, so a malformed one throws its KeldoError
// before any process is looked up and nothing is half-written by it. Then one
// look at the process list and one open serve the whole pass; each line's
// bytes go in one write call (ranges longer than a block, in blocks). A game
// restarted between two passes is found again by the next.
struct MemoryPassOutcome {
    int result = kMemoryWritten;
    std::size_t linesWritten = 0;  // lines complete before the failure (all when result is 0)
    long systemError = 0;          // the system's code for an open or write that failed, 0 if none
};
MemoryPassOutcome MemoryPassWrite(const std::string& name, const std::vector<std::string>& dataLines);

// One data line written into the first process of that name: 0, 1 or 2 as above.
int MemoryWrite(const std::string& name, const std::string& dataLine);

}  // namespace keldo::EditEngine
