#include "platform/Processes.h"

#include "base/Utf8.h"

namespace keldo::platform {

std::string ProcessFileName(std::string_view executable) {
    const std::size_t p = executable.find_last_of("\\/");
    return std::string(p == std::string_view::npos ? executable : executable.substr(p + 1));
}

bool ProcessNameMatches(const ProcessEntry& entry, std::string_view name) {
    const std::string wanted = utf8::Upper(name);
    for (const std::string& executable : entry.executables)
        if (utf8::Upper(ProcessFileName(executable)) == wanted) return true;
    return false;
}

long ProcessMemory::WriteRanges(const std::vector<MemoryRange>& ranges, std::size_t& failed) {
    for (failed = 0; failed < ranges.size(); ++failed) {
        const MemoryRange& r = ranges[failed];
        std::size_t done = 0;
        if (const long error = Write(r.address, r.bytes, r.count, done); error != 0) return error;
    }
    return 0;
}

long ProcessMemory::ReadRanges(const std::vector<MemoryReadRange>& ranges, std::size_t& failed) {
    for (failed = 0; failed < ranges.size(); ++failed) {
        const MemoryReadRange& r = ranges[failed];
        std::size_t done = 0;
        if (const long error = Read(r.address, r.bytes, r.count, done); error != 0) return error;
    }
    return 0;
}

long ProcessMemory::Modules(std::vector<ProcessModule>& modules) {
    modules.clear();
    return 0;
}

int ProcessMemory::PointerWidth() { return static_cast<int>(sizeof(void*)); }

std::vector<ProcessEntry> Processes::ProcessesNamed(std::string_view name) {
    std::vector<ProcessEntry> named;
    for (ProcessEntry& entry : ProcessList())
        if (ProcessNameMatches(entry, name)) named.push_back(std::move(entry));
    return named;
}

}  // namespace keldo::platform
