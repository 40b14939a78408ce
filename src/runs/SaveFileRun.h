// The save-file run: the checks of the path, the name and the time stamp, the
// checksum field and every data line (Plan), then the patch with its backup,
// attributes and checksum (Execute).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "codefile/DclKeldo.h"
#include "engine/SaveFile.h"
#include "platform/Files.h"
#include "runs/Refusal.h"

namespace keldo::runs {

// What the user gives the run besides the code file.
struct SaveFileInput {
    std::string path;     // the path box's text, unchanged (nothing is trimmed)
    std::string name;     // the name the save file must have (the window's name label)
    bool backup = false;  // the backup option
};

struct SaveFilePlan {
    std::string path;
    bool backup = false;
    std::optional<EditEngine::ChecksumField> checksum;
    std::vector<EditEngine::WritePlan> plans;  // one per data line, in table order
};

enum class SaveFileResult {
    Written,      // every byte written
    WriteFailed,  // a write failed (error, dataLine)
    Failure,      // a file operation around the writes failed (attributes, backup)
};

struct SaveFileOutcome {
    SaveFileResult result = SaveFileResult::Written;
    int error = 0;     // the run-time error number of the failed write or step
    int dataLine = 0;  // the data line whose write failed, from 1; 0 for the checksum field or none
    bool touched = false;   // a write had begun, so bytes of the file may have changed
    bool restored = false;  // the file was copied back from the backup
    bool mayBeIncomplete = false;  // written part way with no backup to restore from
    // Run-time errors of the steps that followed (copying the backup back,
    // deleting it, putting the attributes back), in order.
    std::vector<int> laterErrors;
};

class SaveFileRun {
public:
    SaveFileRun(platform::Files& files, const DclKeldo::CodeFile& file, SaveFileInput input)
        : m_files(files), m_file(file), m_input(std::move(input)) {}

    // Every check of the run, in its order: the path, the file, its name, its
    // time stamp, the checksum field, every data line. Nothing is touched.
    [[nodiscard]] Planned<SaveFilePlan> Plan() const;
    // The patch: attributes cleared, the backup made, the checksum and the data
    // written; after a failure the file comes back from the backup.
    [[nodiscard]] SaveFileOutcome Execute(const SaveFilePlan& plan);

private:
    platform::Files& m_files;
    const DclKeldo::CodeFile& m_file;
    SaveFileInput m_input;
};

// The boxes the window shows for an outcome, in order.
std::vector<Message> MessagesFor(const SaveFileOutcome& outcome);

}  // namespace keldo::runs
