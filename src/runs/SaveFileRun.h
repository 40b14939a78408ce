// The save-file run: the checks of the path, the name and the time stamp, the
// checksum field and every data line (Plan), then the patch with its backup
// and checksum (Execute).
//
// The save file is never left half written. The patched file is made beside
// it under a name of its own, flushed, and put in its place in one step, so at
// every moment the file on disk is the old one or the new one. Only a file
// that cannot be replaced (another program holds it open, it has other names,
// its folder takes no new file) is written where it lies, under a journal of
// a record of its state and old bytes that is on the disk first; the next run
// on that file rolls a run that was stopped half way back, and only then. The
// file must still be the one the run planned on when it is replaced or
// written: a game that saved meanwhile is never overwritten. One run works on
// a folder's files at a time.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codefile/DclKeldo.h"
#include "engine/Checksum.h"
#include "engine/SaveFile.h"
#include "platform/Files.h"
#include "runs/Preview.h"
#include "runs/Refusal.h"

namespace keldo::runs {

// What the user gives the run besides the code file.
struct SaveFileInput {
    std::string path;     // the path box's text, unchanged (nothing is trimmed)
    std::string name;     // the name the save file must have (the window's name label)
    bool backup = false;  // the backup option
    bool dryRun = false;  // Plan only: nothing is written, not even a rollback
};

struct SaveFilePlan {
    std::string path;      // as typed: the backup is this path with ".bak"
    std::string realPath;  // links resolved: the file that is written
    platform::FileIdentity identity;  // that file as the checks found it
    bool backup = false;
    std::optional<EditEngine::ChecksumField> checksum;
    std::vector<EditEngine::WritePlan> plans;  // one per data line, in table order
    // The code file's further checksums, worked out in this order after the
    // data, and what their fields hold now (each found right before the run).
    std::vector<EditEngine::ChecksumTag> checksumTags;
    std::vector<std::vector<std::uint8_t>> checksumStored;
    // Their values after the patch where the check's one read could tell
    // (a tag over an earlier tag's field is worked out after that field).
    std::vector<std::optional<std::vector<std::uint8_t>>> checksumAfter;
};

// A further checksum of the code file: its line, the value its field holds
// (which the run found to be what the file now gives) and the value after the patch.
struct ChecksumPreview {
    std::string tag, stored, after;
};

// What the run would change, nothing written (the dry run).
struct SaveFilePreview {
    std::vector<RangePreview> ranges;  // one per data line
    // The file's size now and after (a range past its end extends it).
    std::uint64_t sizeNow = 0, sizeNew = 0;
    // The checksum field now and as the run would leave it (hex digits); empty without one.
    std::string checksumNow, checksumNew;
    std::vector<ChecksumPreview> checksums;
};

enum class SaveFileResult {
    Written,      // every byte written
    WriteFailed,  // writing the patch failed (error, dataLine); the file is as it was unless said
    Failure,      // a file operation before the patch failed (the backup)
    Changed,      // the file changed after the checks (the game saved): nothing was written
};

struct SaveFileOutcome {
    SaveFileResult result = SaveFileResult::Written;
    int error = 0;     // the run-time error number of the failed write or step
    int dataLine = 0;  // the data line whose write failed, from 1; 0 for the checksum field or none
    bool inPlace = false;   // the file could not be replaced and was written where it lies
    bool touched = false;   // bytes of the file itself were written before the failure
    bool restored = false;  // those bytes were put back
    bool mayBeIncomplete = false;  // written part way and not put back
    std::string keptAt;     // the system took the file away: the new bytes are here
    std::string recordLeft; // the file is whole, but its undo record could not be removed
    // Run-time errors of the steps that followed (putting bytes back, deleting
    // the backup or the journal, putting the attributes back), in order.
    std::vector<int> laterErrors;
};

class SaveFileRun {
public:
    SaveFileRun(platform::Files& files, const DclKeldo::CodeFile& file, SaveFileInput input)
        : m_files(files), m_file(file), m_input(std::move(input)) {}

    // Every check of the run, in its order: the path, the file, its name, the
    // lock on its folder (a second run waits a few seconds, then is refused),
    // a run stopped half way rolled back, its time stamp, the checksum field,
    // every data line, every further checksum over the file as it is (one
    // that does not hold says the code file is not for this file). The lock
    // is held until Execute ends.
    [[nodiscard]] Planned<SaveFilePlan> Plan();
    // The patch: the backup made (complete and on the disk before the file
    // changes), the checksum and the data written, on the disk before this returns.
    [[nodiscard]] SaveFileOutcome Execute(const SaveFilePlan& plan);
    // The bytes there now and to come, the size and the checksum field before
    // and after, read through the file opened for reading only. Throws KeldoError.
    [[nodiscard]] SaveFilePreview Preview(const SaveFilePlan& plan);
    // What the run has to say before its result (what it found of a stopped run).
    const std::vector<Message>& Notes() const { return m_notes; }

private:
    // Rolls back what a stopped run left and removes its temporary files.
    std::optional<Refusal> Recover(const std::string& realPath);
    void WriteInPlace(const SaveFilePlan& plan, SaveFileOutcome& outcome);
    void DeleteQuietly(const std::string& path);

    platform::Files& m_files;
    const DclKeldo::CodeFile& m_file;
    SaveFileInput m_input;
    std::unique_ptr<platform::FileLock> m_lock;
    std::vector<Message> m_notes;
};

// The boxes the window shows for an outcome of a run of that code file, in
// order; a failed write names its data line.
std::vector<Message> MessagesFor(const SaveFileOutcome& outcome, const DclKeldo::CodeFile& file);

}  // namespace keldo::runs
