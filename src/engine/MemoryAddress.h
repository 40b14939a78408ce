// Where a data line of a memory code file writes. Besides a fixed address, a
// process target's START and END may name the load address of a module and
// follow pointers stored in the game, so a code file stays right when the game
// loads at another address at every start:
//   address := term { "+" hex }
//   term    := hex | module | "[" address "]"
//   module  := a name containing "." (GAME.EXE), or any name in double quotes
//   hex     := hexadecimal digits, a value of up to 64 bits
// "[address]" is the pointer stored at that address, read at the process's
// pointer width. Save files keep their 32-bit offsets (DataLineRead).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ValueEncoding.h"
#include "platform/Processes.h"

namespace keldo::EditEngine {

// An address kept flat: an address is always its innermost term inside some
// pairs of brackets, each pair followed by offsets. So it is the base (a number
// or a module), the offset added to it, and for every pair of brackets one
// pointer read and the offset added to what was read.
struct MemoryAddress {
    enum class Base { Number, Module };
    Base base = Base::Number;
    std::uint64_t number = 0;  // Base::Number
    std::string module;        // Base::Module: the name, without its quotes
    // offsets[0] goes on the base; offsets[k] on the pointer of the k-th read.
    std::vector<std::uint64_t> offsets{0};

    std::size_t PointerLevels() const { return offsets.size() - 1; }
    // Known without looking at the process: no module, no pointer.
    bool Fixed() const { return base == Base::Number && offsets.size() == 1; }
    bool operator==(const MemoryAddress&) const = default;
};

// An address of a process target's data line (START or END). KeldoError 13 for
// text that is no address; 6 for a number, or a fixed address, past 64 bits.
MemoryAddress MemoryAddressRead(std::string_view text);
// The address written back in its shortest form ("[[GAME.EXE+20]+8]+4").
std::string MemoryAddressText(const MemoryAddress& address);

// A process target's data line read and converted in full.
struct MemoryLine {
    MemoryAddress start, end;  // end is start for "START-VALUE"
    std::vector<std::uint8_t> value;
    bool range = false;        // "START>END-VALUE"
    bool Fixed() const { return start.Fixed() && end.Fixed(); }
    std::size_t PointerLevels() const;
};
// Reads a data line of a process target. As DataLineRead, and besides: a "-"
// or ">" inside square brackets or double quotes is part of the address; a
// line whose only "-" is there is no address (13). Every line DataLineRead
// reads keeps its meaning.
MemoryLine MemoryLineRead(std::string_view line);
// The write plan of a line whose addresses are fixed.
WritePlan WritePlanOf(const MemoryLine& line);

// --- resolution, once a pass, against the process as it is now ---

// One step of an address's resolution: a module's load address, or a pointer
// read (where it was read and what it said).
struct AddressStep {
    enum class Kind { Module, Pointer };
    Kind kind = Kind::Module;
    std::string module;          // Module: the name as the code file gives it
    std::uint64_t at = 0;        // Pointer: where it was read
    std::uint64_t value = 0;     // the module's base, or the pointer read
};

// Why an address could not be resolved.
struct AddressFailure {
    enum class Kind {
        None,
        ModuleList,     // the system did not list the modules (systemError)
        ModuleMissing,  // no module of the name is loaded
        PointerUnreadable,  // the pointer's place cannot be read (systemError)
        PointerNull,    // the pointer is null
        PastTop,        // an offset carries the address past 64 bits
    };
    Kind kind = Kind::None;
    int dataLine = 0;       // from 1
    bool end = false;       // END's address (START's otherwise)
    std::size_t level = 0;  // 0: the base and its offset; k: the k-th pointer read
    std::string module;     // ModuleList, ModuleMissing: the name
    std::uint64_t at = 0;   // Pointer*: where the pointer was read
    long systemError = 0;
    explicit operator bool() const { return kind != Kind::None; }
};

// What the dry run shows of a resolution: every line's steps ([line][0]
// START's, [line][1] END's; up to the step that failed) and every failure.
struct ResolveDetail {
    std::vector<std::array<std::vector<AddressStep>, 2>> steps;
    std::vector<AddressFailure> failures;  // in table order
};

// Every address of the lines resolved against the process as it is now: one
// module list and, for each level of pointers, one read of all lines' pointers
// (each place once). plans has one plan per line, each with its line's value;
// their start and length are set to the resolved addresses. A failure names
// the first line (in table order) that failed; the plans of lines that failed
// stay as they were.
AddressFailure MemoryLinesResolve(platform::ProcessMemory& process, const std::vector<MemoryLine>& lines,
                                  std::vector<WritePlan>& plans, ResolveDetail* detail = nullptr);

// Reads every range, as few calls as the system allows; errors gets each
// range's error (0 when it was read whole). A range that cannot be read does
// not keep the ones after it from being read.
void RangesReadEach(platform::ProcessMemory& process, const std::vector<platform::MemoryReadRange>& ranges,
                    std::vector<long>& errors);

// The same, but ranges that lie close together are read as one (the bytes
// between them too), which saves calls where the system reads range by range.
void RangesReadNear(platform::ProcessMemory& process, const std::vector<platform::MemoryReadRange>& ranges,
                    std::vector<long>& errors);

// True when the module's listed path or name has that file name, letter case
// ignored (as a process is matched by its name).
bool ModuleNameMatches(const platform::ProcessModule& module, std::string_view name);

}  // namespace keldo::EditEngine
