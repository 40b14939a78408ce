// File services. platform/win32 implements them with Win32 calls,
// platform/posix with POSIX files. Paths are handed over as the program writes
// them (Windows style, "\" between components); the POSIX side also accepts
// "/" and treats "\" as a separator.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keldo::platform {

enum class PathKind { Missing, File, Directory };

// An open file for byte access; closed when the object goes. Failures throw
// KeldoError with the program's numbers (61 disk full, 75 any other refusal).
class FileHandle {
public:
    virtual ~FileHandle() = default;
    // Reads up to count bytes at offset; returns how many there were (fewer at the end).
    [[nodiscard]] virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
    // Writes all count bytes at offset. Writing past the end extends the file,
    // with zeros between the old end and offset.
    virtual void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) = 0;
    [[nodiscard]] virtual std::uint64_t Size() = 0;
    // Cuts (or extends with zeros) the file to size bytes.
    virtual void Truncate(std::uint64_t size) = 0;
    // Returns once what was written is on the disk, not only in the system's cache.
    virtual void Flush() = 0;
};

// A file the program made under a name of its own, open for writing.
struct NewFile {
    std::string path;
    std::unique_ptr<FileHandle> file;
};

// Held while a run works on a file; let go when the object goes.
class FileLock {
public:
    virtual ~FileLock() = default;
};

enum class FileAccess {
    Read,           // an existing file, reading only
    ReadWrite,      // an existing file
    ReadWriteHere,  // an existing file at this very name: a link there is refused, never followed
};

// Attribute bits as Windows numbers them; the others are kept as they are.
enum FileAttribute : std::uint32_t { kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4, kAttrArchive = 32 };

// What tells one file from another, and one state of a file from a later one.
struct FileIdentity {
    std::uint64_t volume = 0;    // the device (POSIX) or the volume's serial number (Windows)
    std::uint64_t index = 0;     // the inode or the file ID
    std::uint64_t size = 0;
    std::int64_t modified = 0;   // the last modification, in the system's finest ticks
    std::uint32_t attributes = 0;  // the attribute word, as FileAttributesGet reads it
    std::uint32_t links = 1;     // how many names the file has

    bool SameFile(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
    // The same file, not written since.
    bool SameState(const FileIdentity& other) const {
        return SameFile(other) && size == other.size && modified == other.modified;
    }
};

// How FileReplace went when it did not fail outright.
enum class ReplaceResult {
    Replaced,     // the replacement is in target's place, on the disk
    NotReplaced,  // target cannot be replaced (held without its deletion shared, other names,
                  // an owner that cannot be kept); both are as they were
    TargetGone,   // the system took target away and could not put the replacement in its
                  // place: the new bytes are only in the replacement, under its own name
};

// A moment in the local time zone.
struct LocalDateTime {
    int year = 0;  // four digits
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Files {
public:
    virtual ~Files() = default;

    [[nodiscard]] virtual PathKind Stat(const std::string& path) = 0;
    // True when the name itself is a link to another place (a symbolic link;
    // a reparse point on Windows), wherever it points and whether that is there.
    [[nodiscard]] virtual bool IsLink(const std::string& path) = 0;
    // Whole file as bytes. Throws KeldoError 53 when missing, 75 otherwise.
    // Only regular files are read: an empty path, a directory, a FIFO or a
    // device throws 75 at once, without waiting on it; a file larger than maxBytes throws
    // KeldoError 7 without being read.
    [[nodiscard]] virtual std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) = 0;
    // The same bytes with the same checks and errors, handed to take piece by
    // piece in order (each piece a few hundred kilobytes at most), so a large
    // file is never held whole. Reading stops early when take returns false.
    virtual void ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                                  const std::function<bool(std::string_view piece)>& take) = 0;

    // The services of the save-file run. Every call throws KeldoError: 53 when
    // the file is missing, 70 when another program holds it, 61 when the disk
    // is full, 75 for any other refusal (a folder, a read-only file opened for
    // writing, a bad path).
    // The attribute word (read-only 1, hidden 2, system 4, archive 32, ...).
    [[nodiscard]] virtual std::uint32_t FileAttributesGet(const std::string& path) = 0;
    // Sets the word; bits the system cannot keep are left alone.
    virtual void FileAttributesSet(const std::string& path, std::uint32_t attributes) = 0;
    // The last modification, in local time.
    [[nodiscard]] virtual LocalDateTime FileModifiedTime(const std::string& path) = 0;
    // Copies the bytes of from over to (created or replaced).
    virtual void FileCopy(const std::string& from, const std::string& to) = 0;
    virtual void FileDelete(const std::string& path) = 0;
    [[nodiscard]] virtual std::unique_ptr<FileHandle> FileOpen(const std::string& path, FileAccess access) = 0;

    // --- replacing a file whole, never leaving it half written ---
    // A copy of from's bytes in a new file "<nameBase>.keldo-<process id>.tmp",
    // made exclusively (never through a link), readable by its owner only, and
    // open for writing. Throws KeldoError; a copy that failed part way is removed.
    [[nodiscard]] virtual NewFile FileCopyToTemporary(const std::string& from, const std::string& nameBase) = 0;
    // The same, empty; shared: readable as a new file of the user's usually is
    // (POSIX: mode 0666 less the umask), else by its owner only.
    [[nodiscard]] virtual NewFile FileCreateTemporary(const std::string& nameBase, bool shared) = 0;
    // The temporary files of earlier programs for nameBase (the names above,
    // whatever the process id).
    [[nodiscard]] virtual std::vector<std::string> FileTemporariesOf(const std::string& nameBase) = 0;
    // Puts replacement in the place of target in one step: target's attributes
    // (Windows) or mode, owner and DOS attributes (POSIX) carry over, and the
    // change is on the disk when this returns. Unless it says Replaced, the
    // replacement stays for the caller. Throws KeldoError when it failed with
    // both files as they were (61 a full disk).
    [[nodiscard]] virtual ReplaceResult FileReplace(const std::string& target, const std::string& replacement) = 0;
    // Moves from to to in one step, replacing what is there (a link there is
    // replaced, never followed); on the disk when this returns.
    virtual void FileMove(const std::string& from, const std::string& to) = 0;
    // The path with links resolved; the path itself when that cannot be done.
    [[nodiscard]] virtual std::string FileRealPath(const std::string& path) = 0;
    // Which file the path names and its state now. Throws KeldoError (53 missing).
    [[nodiscard]] virtual FileIdentity FileIdentify(const std::string& path) = 0;
    // The path as the file system compares names: two paths of one file that
    // differ only in letter case give the same key where case is ignored (Windows).
    [[nodiscard]] virtual std::string FileNameKey(const std::string& path) = 0;
    // The lock of one save-file run on the file at path: waits up to `wait`
    // while another run holds it; nullptr when it is still held then. Runs of
    // either face (the Linux keldo, and KELDO.exe or keldo-cli.exe under Wine)
    // exclude each other, and not even the thread that holds it takes it again.
    [[nodiscard]] virtual std::unique_ptr<FileLock> FileLockFor(const std::string& path,
                                                                std::chrono::milliseconds wait) = 0;
    // A folder of the user's own where the program may keep its records
    // (created when missing); empty when there is none.
    [[nodiscard]] virtual std::string PrivateFolder() = 0;
};

// Passes every call on to other file services: a stand-in derives from it and
// overrides only what it changes.
class ForwardingFiles : public Files {
public:
    explicit ForwardingFiles(Files& inner) : m_inner(inner) {}

    PathKind Stat(const std::string& path) override { return m_inner.Stat(path); }
    bool IsLink(const std::string& path) override { return m_inner.IsLink(path); }
    std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) override {
        return m_inner.ReadFileBytes(path, maxBytes);
    }
    void ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                          const std::function<bool(std::string_view piece)>& take) override {
        m_inner.ReadFileInPieces(path, maxBytes, take);
    }
    std::uint32_t FileAttributesGet(const std::string& path) override { return m_inner.FileAttributesGet(path); }
    void FileAttributesSet(const std::string& path, std::uint32_t attributes) override {
        m_inner.FileAttributesSet(path, attributes);
    }
    LocalDateTime FileModifiedTime(const std::string& path) override { return m_inner.FileModifiedTime(path); }
    void FileCopy(const std::string& from, const std::string& to) override { m_inner.FileCopy(from, to); }
    void FileDelete(const std::string& path) override { m_inner.FileDelete(path); }
    std::unique_ptr<FileHandle> FileOpen(const std::string& path, FileAccess access) override {
        return m_inner.FileOpen(path, access);
    }
    NewFile FileCopyToTemporary(const std::string& from, const std::string& nameBase) override {
        return m_inner.FileCopyToTemporary(from, nameBase);
    }
    NewFile FileCreateTemporary(const std::string& nameBase, bool shared) override {
        return m_inner.FileCreateTemporary(nameBase, shared);
    }
    std::vector<std::string> FileTemporariesOf(const std::string& nameBase) override {
        return m_inner.FileTemporariesOf(nameBase);
    }
    ReplaceResult FileReplace(const std::string& target, const std::string& replacement) override {
        return m_inner.FileReplace(target, replacement);
    }
    void FileMove(const std::string& from, const std::string& to) override { m_inner.FileMove(from, to); }
    std::string FileRealPath(const std::string& path) override { return m_inner.FileRealPath(path); }
    FileIdentity FileIdentify(const std::string& path) override { return m_inner.FileIdentify(path); }
    std::string FileNameKey(const std::string& path) override { return m_inner.FileNameKey(path); }
    std::unique_ptr<FileLock> FileLockFor(const std::string& path, std::chrono::milliseconds wait) override {
        return m_inner.FileLockFor(path, wait);
    }
    std::string PrivateFolder() override { return m_inner.PrivateFolder(); }

protected:
    Files& Inner() { return m_inner; }

private:
    Files& m_inner;
};

}  // namespace keldo::platform
