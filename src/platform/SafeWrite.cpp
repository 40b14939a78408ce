#include "platform/SafeWrite.h"

#include "base/KeldoError.h"

namespace keldo::platform {
namespace {

void RemoveQuietly(Files& files, const std::string& path) {
    if (path.empty()) return;
    try {
        files.FileDelete(path);
    } catch (const KeldoError&) {
    }
}

SafeWriteOutcome SafeWriteFailed(int error) { return {SafeWriteResult::Failed, error, {}}; }

// The system took the target away and left the new content in our temporary
// file, now the only copy. A later run clears temporary files left beside a
// save, so the content moves to a lasting name first ("SAVE.DAT.keldo-new",
// never over a file already there); where it cannot, it stays where it is.
SafeWriteOutcome KeptAtLastingName(Files& files, const std::string& target, const std::string& temp) {
    for (int n = 1; n <= 9; ++n) {
        const std::string name = target + ".keldo-new" + (n == 1 ? std::string() : std::to_string(n));
        try {
            if (files.Stat(name) != PathKind::Missing) continue;
            files.FileMove(temp, name);
            return {SafeWriteResult::FailedKept, 0, name};
        } catch (const KeldoError&) {
            break;
        }
    }
    return {SafeWriteResult::FailedKept, 0, temp};
}

// A small file written where it lies, for the file that cannot be replaced:
// the bytes, then the length, then the disk. Never through a link.
void WriteInPlace(Files& files, const std::string& target, std::string_view bytes) {
    const auto file = files.FileOpen(target, platform::FileAccess::ReadWriteHere);
    file->WriteAt(0, bytes.data(), bytes.size());
    file->Truncate(bytes.size());
    file->Flush();
}

}  // namespace

SafeWriteOutcome WriteFileWhole(Files& files, const std::string& target, std::string_view bytes) {
    std::string temp;
    try {
        // A link at the target's name is replaced by the new file, never
        // written through: what it points to is no file of ours.
        const bool link = files.IsLink(target);
        const PathKind kind = link ? PathKind::Missing : files.Stat(target);
        if (kind == PathKind::Directory) return SafeWriteFailed(kErrPathAccess);
        const bool exists = kind == PathKind::File;
        // Checked here rather than left to the system: root (and Wine run as
        // root) would let the move replace a read-only file.
        if (exists && (files.FileAttributesGet(target) & platform::kAttrReadOnly)) return SafeWriteFailed(kErrPathAccess);
        {
            platform::NewFile file = files.FileCreateTemporary(target, true);
            temp = file.path;
            file.file->WriteAt(0, bytes.data(), bytes.size());
            file.file->Flush();
        }
        if (!exists) {
            files.FileMove(temp, target);
            return {};
        }
        switch (files.FileReplace(target, temp)) {
        case platform::ReplaceResult::Replaced: return {};
        case platform::ReplaceResult::TargetGone: return KeptAtLastingName(files, target, temp);
        case platform::ReplaceResult::NotReplaced: break;
        }
        RemoveQuietly(files, temp);
        temp.clear();
        WriteInPlace(files, target, bytes);
        return {};
    } catch (const KeldoError& e) {
        RemoveQuietly(files, temp);
        // A file that is being made cannot be missing: its folder is.
        return SafeWriteFailed(e.Number() == kErrFileNotFound ? kErrPathAccess : e.Number());
    }
}

SafeWriteOutcome ReplaceWithPatchedCopy(Files& files, const std::string& target,
                                        const FileIdentity& copied,
                                        const std::function<void(FileHandle& copy)>& patch) {
    // A new file would take the place of only one of its names.
    if (copied.links > 1) return {SafeWriteResult::CannotReplace, 0, {}};
    std::string temp;
    try {
        platform::NewFile copy;
        try {
            copy = files.FileCopyToTemporary(target, target);
        } catch (const KeldoError& e) {
            // A folder that takes no new file, or a file held from reading by
            // another program: either way nothing was made.
            if (e.Number() == kErrPathAccess || e.Number() == kErrPermissionDenied)
                return {SafeWriteResult::CannotReplace, 0, {}};
            throw;
        }
        temp = copy.path;
        patch(*copy.file);
        copy.file->Flush();
        copy.file.reset();
        // A game that saved meanwhile wrote what the copy does not hold.
        if (!files.FileIdentify(target).SameState(copied)) {
            RemoveQuietly(files, temp);
            return {SafeWriteResult::Changed, 0, {}};
        }
        switch (files.FileReplace(target, temp)) {
        case platform::ReplaceResult::Replaced: return {};
        case platform::ReplaceResult::TargetGone: return KeptAtLastingName(files, target, temp);
        case platform::ReplaceResult::NotReplaced: break;
        }
        RemoveQuietly(files, temp);
        return {SafeWriteResult::CannotReplace, 0, {}};
    } catch (const KeldoError& e) {
        RemoveQuietly(files, temp);
        return SafeWriteFailed(e.Number());
    }
}

SafeWriteOutcome CopyWhole(Files& files, const std::string& from, const std::string& to) {
    std::string temp;
    try {
        platform::NewFile copy = files.FileCopyToTemporary(from, to);
        temp = copy.path;
        copy.file->Flush();
        copy.file.reset();
        files.FileMove(temp, to);
        return {};
    } catch (const KeldoError& e) {
        RemoveQuietly(files, temp);
        return SafeWriteFailed(e.Number());
    }
}

}  // namespace keldo::platform
