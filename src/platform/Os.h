// Operating-system services the program uses. platform/win32 implements them
// with Win32 calls, platform/posix with POSIX files, /proc and iconv.
// Paths are handed over as the program writes them (Windows style, "\" between
// components); the POSIX side also accepts "/" and treats "\" as a separator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keldo::platform {

enum class PathKind { Missing, File, Directory };

// Predefined root keys, by the handle values Windows gives them.
enum RegistryRoot : std::uint32_t {
    kHkeyClassesRoot = 0x80000000u,
    kHkeyCurrentUser = 0x80000001u,
    kHkeyLocalMachine = 0x80000002u,
    kHkeyUsers = 0x80000003u,
    kHkeyPerformanceData = 0x80000004u,
    kHkeyCurrentConfig = 0x80000005u,
    kHkeyDynData = 0x80000006u,
};

enum RegistryAccess : std::uint32_t { kKeyQueryValue = 1, kKeySetValue = 2 };
enum RegistryType : std::uint32_t { kRegNone = 0, kRegSz = 1, kRegBinary = 3, kRegDword = 4 };

// An open file for byte access; closed when the object goes. Failures throw
// KeldoError with the program's numbers (61 disk full, 75 any other refusal).
class FileHandle {
public:
    virtual ~FileHandle() = default;
    // Reads up to count bytes at offset; returns how many there were (fewer at the end).
    virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
    // Writes all count bytes at offset. Writing past the end extends the file,
    // with zeros between the old end and offset.
    virtual void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) = 0;
    virtual std::uint64_t Size() = 0;
};

enum class FileAccess {
    Read,             // an existing file, reading only
    ReadWrite,        // an existing file
    ReadWriteCreate,  // created empty when missing
};

// Attribute bits as Windows numbers them; the others are kept as they are.
enum FileAttribute : std::uint32_t { kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4, kAttrArchive = 32 };

// A moment in the local time zone.
struct LocalDateTime {
    int year = 0;  // four digits
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Result code of a registry call that cannot work at all on this system.
constexpr long kRegistryUnavailable = 120;  // same value as ERROR_CALL_NOT_IMPLEMENTED

// A running process as the system lists it.
struct ProcessEntry {
    std::uint32_t id = 0;
    // What the system says the process runs, UTF-8: a bare file name or a full
    // path (Windows, as launched), or on Linux the target of /proc/PID/exe and
    // the first command-line argument (a Windows program under Wine shows its
    // own name only there). Empty texts are left out.
    std::vector<std::string> executables;
};

// The access a memory writer asks for: PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE.
constexpr std::uint32_t kProcessVmAccess = 0x38;

// An open process whose memory can be written; closed when the object goes.
class ProcessMemory {
public:
    virtual ~ProcessMemory() = default;
    // Copies count bytes to (or from) the process at address with one system
    // call. 0 when all were copied, the system's error code otherwise; done
    // says how many were copied either way (those stay written).
    virtual long Write(std::uint64_t address, const std::uint8_t* bytes, std::size_t count, std::size_t& done) = 0;
    virtual long Read(std::uint64_t address, std::uint8_t* bytes, std::size_t count, std::size_t& done) = 0;
};

// An open registry key; closed when the object goes.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // 0 on success, the system's error code otherwise. Names and text data are UTF-8;
    // the implementation stores text the way Windows stores it for a W call.
    virtual long SetValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) = 0;
    // REG_SZ values come back as UTF-8 text bytes (no terminator); others raw.
    virtual long QueryValue(const std::string& name, std::uint32_t& type, std::vector<std::uint8_t>& bytes) = 0;
};

class Os {
public:
    virtual ~Os() = default;

    // --- text at the boundary: the ANSI code page of the code files (CP932) ---
    // Bytes that are not valid CP932 become U+FFFD.
    virtual std::string AnsiToUtf8(std::string_view ansi) = 0;
    // Returns false when some character has no CP932 form (out is then unspecified).
    virtual bool Utf8ToAnsi(std::string_view utf8, std::string& out) = 0;

    // --- files ---
    virtual PathKind Stat(const std::string& path) = 0;
    // Whole file as bytes. Throws KeldoError 53 when missing, 75 otherwise.
    // Only regular files are read: an empty path, a directory, a FIFO or a
    // device throws 75 at once, without waiting on it; a file larger than maxBytes throws
    // KeldoError 7 without being read.
    virtual std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) = 0;
    // Replaces the file whole: writes a temporary file beside it and moves it over
    // the old one, so a failed write leaves the old file as it was. Throws KeldoError 75.
    virtual void ReplaceFileBytes(const std::string& path, std::string_view bytes) = 0;

    // --- file services of the save-file run ---
    // Every call throws KeldoError: 53 when the file is missing, 70 when another
    // program holds it, 61 when the disk is full, 75 for any other refusal
    // (a folder, a read-only file opened for writing, a bad path).
    // The attribute word (read-only 1, hidden 2, system 4, archive 32, ...).
    virtual std::uint32_t FileAttributesGet(const std::string& path) = 0;
    // Sets the word; bits the system cannot keep are left alone.
    virtual void FileAttributesSet(const std::string& path, std::uint32_t attributes) = 0;
    // The last modification, in local time.
    virtual LocalDateTime FileModifiedTime(const std::string& path) = 0;
    // Copies the bytes of from over to (created or replaced).
    virtual void FileCopy(const std::string& from, const std::string& to) = 0;
    virtual void FileDelete(const std::string& path) = 0;
    virtual std::unique_ptr<FileHandle> FileOpen(const std::string& path, FileAccess access) = 0;

    // --- the program and the system ---
    // Folder that holds the program, without a trailing separator.
    virtual std::string ProgramDirectory() = 0;
    // Platform identifier of the Windows version record (0 Win32s, 1 Windows 9x,
    // 2 NT family); -1 when the system is not Windows at all.
    virtual int WindowsPlatformId() = 0;
    // Windows folder without trailing "\", empty when there is none.
    virtual std::string WindowsDirectory() = 0;
    // Opens a document with its associated program; true when that worked.
    virtual bool ShellOpen(const std::string& path) = 0;
    // True when this is the only running copy; the lock is held until exit.
    virtual bool AcquireSingleInstance() = 0;

    // --- registry ---
    // 0 and a key on success, the system's error code otherwise.
    virtual long RegistryOpen(std::uint32_t root, const std::string& subkey, std::uint32_t access,
                              std::unique_ptr<RegistryKey>& key) = 0;

    // --- processes ---
    // Every running process, in the system's order.
    virtual std::vector<ProcessEntry> ProcessList() = 0;
    // 0 and the open process on success, the system's error code otherwise
    // (a process gone meanwhile, or one we may not write).
    virtual long ProcessOpen(std::uint32_t id, std::uint32_t access, std::unique_ptr<ProcessMemory>& process) = 0;
    // The system's own words for an error code of the process calls, in English
    // or the system's language, for messages of the command line.
    virtual std::string ProcessErrorText(long code) = 0;
};

// The implementation of this build (win32 or posix).
std::unique_ptr<Os> CreateOs();

// Passes every call on to another Os: a stand-in (the command line's, a test's)
// derives from it and overrides only what it changes. Every call added to Os
// gets its forwarding line here.
class ForwardingOs : public Os {
public:
    explicit ForwardingOs(Os& inner) : m_inner(inner) {}

    std::string AnsiToUtf8(std::string_view ansi) override { return m_inner.AnsiToUtf8(ansi); }
    bool Utf8ToAnsi(std::string_view utf8, std::string& out) override { return m_inner.Utf8ToAnsi(utf8, out); }

    PathKind Stat(const std::string& path) override { return m_inner.Stat(path); }
    std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) override {
        return m_inner.ReadFileBytes(path, maxBytes);
    }
    void ReplaceFileBytes(const std::string& path, std::string_view bytes) override {
        m_inner.ReplaceFileBytes(path, bytes);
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

    std::string ProgramDirectory() override { return m_inner.ProgramDirectory(); }
    int WindowsPlatformId() override { return m_inner.WindowsPlatformId(); }
    std::string WindowsDirectory() override { return m_inner.WindowsDirectory(); }
    bool ShellOpen(const std::string& path) override { return m_inner.ShellOpen(path); }
    bool AcquireSingleInstance() override { return m_inner.AcquireSingleInstance(); }

    long RegistryOpen(std::uint32_t root, const std::string& subkey, std::uint32_t access,
                      std::unique_ptr<RegistryKey>& key) override {
        return m_inner.RegistryOpen(root, subkey, access, key);
    }

    std::vector<ProcessEntry> ProcessList() override { return m_inner.ProcessList(); }
    long ProcessOpen(std::uint32_t id, std::uint32_t access, std::unique_ptr<ProcessMemory>& process) override {
        return m_inner.ProcessOpen(id, access, process);
    }
    std::string ProcessErrorText(long code) override { return m_inner.ProcessErrorText(code); }

protected:
    Os& Inner() { return m_inner; }

private:
    Os& m_inner;
};

}  // namespace keldo::platform

namespace keldo::platform {

// The services the running program uses: the build's own implementation unless
// a test put another in place with SetSys (which does not take ownership).
Os& Sys();
void SetSys(Os* os);

}  // namespace keldo::platform
