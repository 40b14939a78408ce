/*
 * Finds processes by the file-name part of what the system says they run, comparing names with
 * letter case ignored. It also gives ProcessMemory's default range calls, which loop over single
 * Write or Read calls, and reads a PE header's optional-header magic to learn an image's pointer
 * width.
 */
#include "platform/Processes.h"

#include "base/Utf8.h"

namespace keldo::platform {

std::string ProcessFileName(std::string_view executable) {
    // A path such as "C:\A\b.exe" or "/x/b.exe" gives "b.exe"; text with no separator comes back
    // whole.
    const std::size_t p = executable.find_last_of("\\/");
    return std::string(p == std::string_view::npos ? executable : executable.substr(p + 1));
}

bool ProcessNameMatches(const ProcessEntry& entry, std::string_view name) {
    // The wanted name is upper-cased once and compared with each executable's upper-cased file
    // name.
    const std::string wanted = utf8::Upper(name);
    for (const std::string& executable : entry.executables)
        if (utf8::Upper(ProcessFileName(executable)) == wanted) return true;
    return false;
}

void ProcessMemory::WriteRanges(const std::vector<MemoryRange>& ranges) {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        try {
            Write(ranges[i].address, ranges[i].bytes, ranges[i].count);
        } catch (const KeldoError& e) {
            // Index i names the first range not copied whole; every range before it was written.
            throw MemoryRangeError(e, i);
        }
    }
}

void ProcessMemory::ReadRanges(const std::vector<MemoryReadRange>& ranges) {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        try {
            Read(ranges[i].address, ranges[i].bytes, ranges[i].count);
        } catch (const KeldoError& e) {
            throw MemoryRangeError(e, i);
        }
    }
}

std::vector<ProcessModule> ProcessMemory::Modules() { return {}; }

PageAccess ProcessMemory::RangeAccess(std::uint64_t, std::size_t) { return PageAccess::Writable; }

int ProcessMemory::PointerWidth() { return static_cast<int>(sizeof(void*)); }

int PePointerWidth(const std::function<bool(std::uint64_t offset, std::uint8_t* bytes, std::size_t count)>& read) {
    auto little = [](const std::uint8_t* p, int n) {
        std::uint32_t v = 0;
        // Builds the value little-endian from the highest byte down: bytes 0x0B, 0x02 give 0x20B.
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    };
    // The DOS header's "MZ" and, at 0x3C, where the "PE\0\0" signature is;
    // the optional header's magic follows the 20-byte file header.
    std::uint8_t dos[0x40];
    if (!read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
    const std::uint32_t pe = little(dos + 0x3C, 4);
    // An offset below 0x40 would point back into the DOS header.
    if (pe < sizeof dos || pe > 0x10000) return 0;
    std::uint8_t header[4 + 20 + 2];
    if (!read(pe, header, sizeof header) || header[0] != 'P' || header[1] != 'E' || header[2] || header[3]) return 0;
    // Offset 24 is the magic: the 4-byte signature plus the 20-byte file header.
    switch (little(header + 24, 2)) {
        case 0x20B: return 8;
        case 0x10B: return 4;
        default: return 0;
    }
}

int PeImagePointerWidth(ProcessMemory& process, std::uint64_t base) {
    return PePointerWidth([&](std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
        try {
            process.Read(base + offset, bytes, count);
            return true;
        } catch (const KeldoError&) {
            return false;
        }
    });
}

std::vector<ProcessEntry> Processes::ProcessesNamed(std::string_view name) {
    std::vector<ProcessEntry> named;
    // Entries are moved out of the temporary list, which is dropped afterwards.
    for (ProcessEntry& entry : ProcessList())
        if (ProcessNameMatches(entry, name)) named.push_back(std::move(entry));
    return named;
}

}  // namespace keldo::platform
