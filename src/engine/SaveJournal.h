// The undo record of a save file written where it lies, for the rare file that
// cannot be replaced whole (another program holds it, it has other names, its
// folder takes no new file): the file's size and the old bytes of every range
// the run writes, on the disk before the first byte of the file changes. A run
// that was stopped half way is rolled back by the next run on that file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace keldo::EditEngine {

struct SaveJournal {
    std::string target;  // the save file, links resolved
    std::uint64_t size = 0;  // its size before the run
    struct Range {
        std::uint64_t offset = 0;
        std::string bytes;  // what the file held there (none past its end)
    };
    std::vector<Range> ranges;
};

// The record as bytes, ending in a sum over them; Decode refuses anything that
// is not one whole record.
std::string JournalEncode(const SaveJournal& journal);
std::optional<SaveJournal> JournalDecode(std::string_view bytes);

// Where the journal of a save file (links resolved) lives: beside it, or, when
// its folder takes no new file, in the user's own folder of the program.
std::vector<std::string> JournalPlaces(platform::Files& files, const std::string& target);

// Writes the record under a temporary name and moves it into the first place
// that takes it; on the disk when this returns. Returns the journal's path.
// KeldoError when no place takes it.
std::string JournalWrite(platform::Files& files, const SaveJournal& journal);

// Puts the old bytes and size back, flushes the file, and removes the journal.
// KeldoError when the file cannot be written (the journal then stays).
void JournalRollBack(platform::Files& files, const std::string& journalPath, const SaveJournal& journal);

}  // namespace keldo::EditEngine
