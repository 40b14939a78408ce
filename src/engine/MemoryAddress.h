// Where a data line of a memory code file writes. Besides a fixed address, a
// process target's START and END may name the load address of a module,
// follow pointers stored in the game, and find code by its bytes, so a code
// file stays right when the game loads at another address at every start and
// when an update moves its code and data:
//   address   := term { "+" hex }
//   term      := hex | module | "[" address "]" | signature | "@(" address ")"
//   module    := a name containing "." (GAME.EXE), or any name in double quotes
//   signature := "{" [ module ":" ] pattern "}"
//   pattern   := byte { [" "] byte }     byte := two hex digits | "??"
//   hex       := hexadecimal digits, a value of up to 64 bits
// "[address]" is the pointer stored at that address, read at the process's
// pointer width. A signature is the one place in the module's image (the
// game's own program when it names none) where the bytes match, "??" any
// byte. "@(A)" is A + 4 + the signed 32-bit number stored at A: the target of
// an x86-64 RIP-relative operand whose displacement lies at A. Save files keep
// their 32-bit offsets (DataLineRead).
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
// pairs of brackets, each pair followed by offsets. So it is the base (a
// number, a module or a signature), the offset added to it, and for every pair
// of brackets one read and the offset added to what was read.
struct MemoryAddress {
    enum class Base { Number, Module, Signature };
    Base base = Base::Number;
    std::uint64_t number = 0;  // Base::Number
    // Base::Module: the name, without its quotes. Base::Signature: the module
    // searched, "" for the game's own program.
    std::string module;
    std::vector<int> pattern;  // Base::Signature: the bytes, -1 for "??"
    // offsets[0] goes on the base; offsets[k] on what the k-th read gave.
    std::vector<std::uint64_t> offsets{0};
    // reads[k - 1]: how the k-th read reads, '[' a pointer, '@' a displacement.
    std::string reads;

    std::size_t PointerLevels() const { return offsets.size() - 1; }
    // Known without looking at the process: no module, no pointer.
    bool Fixed() const { return base == Base::Number && offsets.size() == 1; }
    bool operator==(const MemoryAddress&) const = default;
};

// An address of a process target's data line (START or END). KeldoError 13 for
// text that is no address; 6 for a number, or a fixed address, past 64 bits.
MemoryAddress MemoryAddressRead(std::string_view text);
// True when a data line that does not read begins with a module's name that
// has a "-" in it and no quotes (moon-buggy+10-S1): its "-" split the line.
bool UnquotedDashModule(std::string_view line);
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
    enum class Kind { Module, Pointer, Signature, Relative };
    Kind kind = Kind::Module;
    std::string module;          // Module, Signature: the module's name
    std::uint64_t at = 0;        // Pointer, Relative: where it was read
    // the module's base, the pointer read, the place the signature matches,
    // or the relative operand's target
    std::uint64_t value = 0;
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
        SignatureNotFound,   // no place of the module matches
        SignatureAmbiguous,  // more than one place matches (count)
        RangeApart,          // START and END lie more than 16 MiB apart (count: the bytes)
    };
    Kind kind = Kind::None;
    int dataLine = 0;       // from 1
    bool end = false;       // END's address (START's otherwise)
    std::size_t level = 0;  // 0: the base and its offset; k: the k-th pointer read
    std::string module;     // ModuleList, ModuleMissing: the name
    std::uint64_t at = 0;   // Pointer*: where the pointer was read
    std::uint64_t count = 0;  // SignatureAmbiguous: the places; RangeApart: the distance
    long systemError = 0;
    explicit operator bool() const { return kind != Kind::None; }
};

// What the dry run shows of a resolution: every line's steps ([line][0]
// START's, [line][1] END's; up to the step that failed) and every failure.
struct ResolveDetail {
    std::vector<std::array<std::vector<AddressStep>, 2>> steps;
    std::vector<AddressFailure> failures;  // in table order
};

// What a run keeps from one pass to the next for one process: the module
// list (checked at each pass by the first bytes at each base it uses, listed
// again only when a name is missing or the check fails) and every signature's
// place (searched again only when its module's base or size changed). A run
// that opens another process starts a new one.
struct ResolveCache {
    bool listed = false;
    std::vector<platform::ProcessModule> modules;
    std::vector<std::string> names;  // each module's file name in capitals
    std::vector<std::vector<std::uint8_t>> heads;  // the first bytes at each base, as listed
    struct Found {
        std::string module;  // in capitals
        std::vector<int> pattern;
        std::uint64_t base = 0, size = 0;
        std::uint64_t place = 0;
        std::uint64_t matches = 0;
    };
    std::vector<Found> signatures;
    int listings = 0, searches = 0;  // how often the modules were listed and images searched
};

// Every address of the lines resolved against the process as it is now: one
// module list and, for each level of pointers, one read of all lines' pointers
// (each place once). plans has one plan per line, each with its line's value;
// their start and length are set to the resolved addresses. A failure names
// the first line (in table order) that failed; the plans of lines that failed
// stay as they were. program is the game's own program's name (the module a
// signature without one searches); cache, when given, carries what the pass
// may keep for the next.
AddressFailure MemoryLinesResolve(platform::ProcessMemory& process, const std::vector<MemoryLine>& lines,
                                  std::vector<WritePlan>& plans, ResolveDetail* detail = nullptr,
                                  ResolveCache* cache = nullptr, std::string_view program = {});

// The places in [from, from + bytes.size()) where the pattern matches (-1 any
// byte), the fixed run the search looks for first: at most limit places.
std::vector<std::uint64_t> PatternFind(const std::vector<int>& pattern, const std::uint8_t* bytes, std::size_t count,
                                       std::uint64_t from, std::size_t limit);
// The places in the process's memory from base over size bytes where the
// pattern matches (at most limit), read in large pieces; pieces that cannot be
// read are passed over.
std::vector<std::uint64_t> ImageSearch(platform::ProcessMemory& process, std::uint64_t base, std::uint64_t size,
                                       const std::vector<int>& pattern, std::size_t limit);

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
