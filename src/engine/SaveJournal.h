// The undo record of a save file written where it lies, for the rare file that
// cannot be replaced whole (another program holds it, it has other names, its
// folder takes no new file). It says which file it belongs to and in what
// state (its identity, size, time stamp and attribute word at the start), the
// old bytes of every range the run writes and what the run writes there, and
// it is on the disk before the first byte of the file changes.
//
// The next run on that file acts on the record only when the file is exactly
// the stopped run's: its old file or one the run had written part of is put
// back; one the run had finished is left as it is (its attributes put back);
// a file written since by anyone else (the game saved again) is not touched.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace keldo::EditEngine {

struct SaveJournal {
    std::string target;                // the save file, links resolved
    platform::FileIdentity identity;   // the file before the run: which, its size, time, attributes
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;  // bytes the run writes from offset
        std::string value;         // what it writes there: these bytes over and over from offset
        std::string old;           // what the file held there (the part below its old size)
    };
    std::vector<Range> ranges;  // in the order the run writes them
};

// The record as bytes, ending in a sum over them; Decode refuses anything that
// is not one whole record of this form.
std::string JournalEncode(const SaveJournal& journal);
std::optional<SaveJournal> JournalDecode(std::string_view bytes);

// Where the journal of a save file (links resolved) lives: beside it, or, when
// its folder takes no new file, in the user's own folder of the program (named
// after the path as the file system compares paths).
std::vector<std::string> JournalPlaces(platform::Files& files, const std::string& target);

// Writes the record into the first place that takes it, whole and on the disk
// when this returns. Returns the journal's path; KeldoError when no place takes it.
std::string JournalWrite(platform::Files& files, const SaveJournal& journal);

enum class JournalState {
    Stopped,   // the file is the run's old one, or one it wrote part of
    Finished,  // every byte the run writes is written
    Changed,   // another file now has the name, or something else wrote to it
};
// Reads the file and says which it is. KeldoError when it cannot be read.
JournalState JournalCheck(platform::Files& files, const SaveJournal& journal);

// Puts the old bytes, size and attribute word back, flushes the file, and
// removes the journal. KeldoError when the file cannot be written (the
// journal then stays). For the run's own failure, when its state is known.
void JournalRollBack(platform::Files& files, const std::string& journalPath, const SaveJournal& journal);

// What the next run does with a record it finds: checks the file, then rolls
// it back (Stopped), puts its attribute word back (Finished) or leaves it
// (Changed), and removes the record. KeldoError as JournalRollBack.
JournalState JournalRecover(platform::Files& files, const std::string& journalPath, const SaveJournal& journal);

}  // namespace keldo::EditEngine
