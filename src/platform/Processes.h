// Process services: the running processes, and the memory of one of them.
// platform/win32 uses the toolhelp snapshot and the process memory calls,
// platform/posix /proc and process_vm_writev/readv.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KeldoError.h"

namespace keldo::platform {

// A running process as the system lists it.
struct ProcessEntry {
    std::uint32_t id = 0;
    // What the system says the process runs, UTF-8: a bare file name or a full
    // path (Windows, as launched), or on Linux the target of /proc/PID/exe and,
    // for a program that Wine runs, the first command-line argument (a Windows
    // program under Wine shows its own name only there; any other program's
    // first argument is whatever its starter chose). Empty texts are left out.
    std::vector<std::string> executables;
};

// The file-name part of what the system says a process runs: the text after
// the last "\" or "/" (a program under Wine is listed with its Windows path).
std::string ProcessFileName(std::string_view executable);
// True when one of the entry's executables has that file name, letter case ignored.
bool ProcessNameMatches(const ProcessEntry& entry, std::string_view name);

// Bytes for one place of a process's memory.
struct MemoryRange {
    std::uint64_t address = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
};

// The system code of a process that the system guards although it is the
// user's own (on Linux, one that runs a setuid or setgid program): no user
// program may open it, whatever it is allowed otherwise. Outside every
// system's own codes.
constexpr long kProcessGuarded = -0x4B454C44;

// A place of a process's memory to read into.
struct MemoryReadRange {
    std::uint64_t address = 0;
    std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
};

// A module (the program itself, a library) loaded in a process: the path or
// file name the system lists it under, UTF-8, and the address it is loaded at.
struct ProcessModule {
    std::string path;
    std::uint64_t base = 0;
    // The bytes of its image from base on (0 where the system does not say).
    std::uint64_t size = 0;
};

// How the pages of a place in a process's memory may be written: writable,
// readable but not writable (data), executable but not writable (code), or
// not accessible at all (no memory there, a guard page).
enum class PageAccess { Writable, ReadOnly, Code, NoAccess };

// A ProcessMemory call that failed. Every failing call throws KeldoError:
// 70 when the system refuses access, 75 otherwise, with the system's own code
// (SystemCode) for the words of Processes::ProcessErrorText. A call over many
// ranges throws this one, which also names the first range not copied whole
// (the ones before it are).
class MemoryRangeError : public KeldoError {
public:
    MemoryRangeError(const KeldoError& cause, std::size_t range) : KeldoError(cause), m_range(range) {}
    std::size_t Range() const noexcept { return m_range; }

private:
    std::size_t m_range;
};

// An open process whose memory can be read and written; closed when the object goes.
class ProcessMemory {
public:
    virtual ~ProcessMemory() = default;
    // Copies count bytes to (or from) the process at address with one system
    // call; a copy that stops part way throws (what was written stays written).
    // A write into pages the game may read but not write (its code, read-only
    // data) goes through their protection, which stays as it was.
    virtual void Write(std::uint64_t address, const std::uint8_t* bytes, std::size_t count) = 0;
    virtual void Read(std::uint64_t address, std::uint8_t* bytes, std::size_t count) = 0;
    // Writes every range in order (where two meet, the later one's bytes stay)
    // with as few system calls as the system allows; throws MemoryRangeError.
    // This one writes range by range; a system that can carry many ranges in
    // one call overrides it.
    virtual void WriteRanges(const std::vector<MemoryRange>& ranges);
    // Reads every range with as few system calls as the system allows; throws
    // MemoryRangeError. This one reads range by range; a system that can carry
    // many ranges in one call overrides it.
    virtual void ReadRanges(const std::vector<MemoryReadRange>& ranges);
    // The modules loaded in the process, the main program among them, as the
    // system lists them now. This one lists none.
    [[nodiscard]] virtual std::vector<ProcessModule> Modules();
    // The least writable access of the pages of the range (Code before
    // ReadOnly before Writable; NoAccess when any byte has none). This one
    // says Writable.
    [[nodiscard]] virtual PageAccess RangeAccess(std::uint64_t address, std::size_t count);
    // The width in bytes of a pointer in the process: 8 for a 64-bit process,
    // 4 for a 32-bit one. This one says the width of our own pointers.
    [[nodiscard]] virtual int PointerWidth();
    // False once the process has ended. Its id may then belong to another
    // process, so nothing is written through this object any more.
    [[nodiscard]] virtual bool Alive() = 0;
};

// The pointer width a PE image declares in its header: 8 for PE32+, 4 for
// PE32, 0 when the bytes are no PE header. read copies count bytes from an
// offset of the image (or of its file: the headers lie at the same offsets in
// both) and says whether it could.
int PePointerWidth(const std::function<bool(std::uint64_t offset, std::uint8_t* bytes, std::size_t count)>& read);
// The same for the image loaded at base in the process.
int PeImagePointerWidth(ProcessMemory& process, std::uint64_t base);

class Processes {
public:
    virtual ~Processes() = default;
    // Every running process, in the system's order.
    [[nodiscard]] virtual std::vector<ProcessEntry> ProcessList() = 0;
    // The running processes with that executable name (ProcessNameMatches), in
    // the system's order. This one filters ProcessList(); a system where a
    // process's name costs something to read overrides it and reads no more of
    // a process than decides the match.
    [[nodiscard]] virtual std::vector<ProcessEntry> ProcessesNamed(std::string_view name);
    // The process opened for memory access. Throws KeldoError as ProcessMemory
    // does (a process gone meanwhile, or one we may not write).
    [[nodiscard]] virtual std::unique_ptr<ProcessMemory> ProcessOpen(std::uint32_t id) = 0;
    // The system's own words for an error code of the process calls, in English
    // or the system's language, for messages of the command line.
    [[nodiscard]] virtual std::string ProcessErrorText(long code) = 0;
};

}  // namespace keldo::platform
