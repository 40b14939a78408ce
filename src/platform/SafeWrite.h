// Writing a file safely: the new content is made in a file of its own beside
// the target (created exclusively, never through a link), written, flushed,
// and put in the target's place in one step, the folder flushed after. At every
// moment the target is its old content or its new one. Every writer of the
// program goes through here: the save file, its backup, the undo record of a
// save written where it lies, the code file writer and the settings file.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace keldo::platform {

enum class SafeWriteResult {
    Replaced,       // the new content is in place and on the disk
    CannotReplace,  // the target cannot be replaced whole (another program holds it, it has
                    // other names, its owner cannot be kept, its folder takes no new file):
                    // nothing changed; it can only be written where it lies
    Changed,        // the target is no longer the file that was copied: nothing changed
    Failed,         // failed with the target as it was (error says why)
    FailedKept,     // the system took the target away: the new content is kept at keptAt
};

struct SafeWriteOutcome {
    SafeWriteResult result = SafeWriteResult::Replaced;
    int error = 0;       // the run-time error number of Failed
    std::string keptAt;  // FailedKept: where the new content is
};

// The target's content becomes bytes. A link at the target's name is replaced
// by the new file, never written through. A target that is there keeps its mode
// and attributes; a read-only one is refused (Failed, 75) as the system would
// refuse to write it. A new target is made readable as the user's new files are.
// One that cannot be replaced whole (CannotReplace from the replace) is
// written where it lies: these are small files of the program's own.
SafeWriteOutcome WriteFileWhole(Files& files, const std::string& target, std::string_view bytes);

// The save file's way: a copy of target beside it, changed by patch, flushed,
// and put in its place only while target is still `copied` (the same file, not
// written since). patch may throw KeldoError: the outcome is then Failed.
SafeWriteOutcome ReplaceWithPatchedCopy(Files& files, const std::string& target,
                                        const FileIdentity& copied,
                                        const std::function<void(FileHandle& copy)>& patch);

// A whole copy of from at to (the backup): to is replaced, a link there is
// replaced and never followed, and an old file at to stays as it was until the
// copy is complete on the disk.
SafeWriteOutcome CopyWhole(Files& files, const std::string& from, const std::string& to);

}  // namespace keldo::platform
