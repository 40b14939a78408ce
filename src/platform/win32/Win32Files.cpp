// Files on Windows: byte access, attributes, copies made beside a file and put
// in its place in one step (ReplaceFileW), and the lock of a save-file run.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Hash.h"
#include "base/KeldoError.h"
#include "platform/Files.h"
#include "platform/Services.h"
#include "platform/win32/Owner.h"
#include "platform/win32/Wide.h"
#include "platform/win32/Win32Support.h"

namespace keldo::platform {
namespace {

using win32::Attributes;
using win32::FileErrorNumber;
using win32::IsMissingError;
using win32::KernelHandle;
using win32::Narrow;
using win32::ThrowLastError;
using win32::Widen;

class Win32File : public FileHandle {
public:
    explicit Win32File(KernelHandle file) : m_file(std::move(file)) {}

    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            OVERLAPPED at = At(offset + done);
            DWORD got = 0;
            if (!::ReadFile(m_file.get(), static_cast<char*>(buffer) + done, Chunk(count - done), &got, &at)) {
                if (::GetLastError() == ERROR_HANDLE_EOF) break;
                ThrowLastError("read failed");
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            OVERLAPPED at = At(offset + done);
            DWORD put = 0;
            if (!::WriteFile(m_file.get(), static_cast<const char*>(buffer) + done, Chunk(count - done), &put, &at))
                ThrowLastError("write failed");
            if (put == 0) throw KeldoError(kErrDiskFull, "nothing written");
            done += put;
        }
    }

    std::uint64_t Size() override {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(m_file.get(), &size)) ThrowLastError("no size");
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    void Truncate(std::uint64_t size) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
        if (!::SetFileInformationByHandle(m_file.get(), FileEndOfFileInfo, &end, sizeof end)) ThrowLastError("truncate failed");
    }

    void Flush() override {
        if (!::FlushFileBuffers(m_file.get())) ThrowLastError("flush failed");
    }

private:
    static OVERLAPPED At(std::uint64_t offset) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return at;
    }
    static DWORD Chunk(std::size_t left) { return static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30)); }

    KernelHandle m_file;
};

constexpr const wchar_t* kTemporaryMark = L".keldo-";
// The name the replaced file has for a moment while FileReplace works:
// "<target>.keldo-<process id>-old.tmp". It is no temporary file of target's:
// where a replace failed part way it may hold the only copy of the old save,
// so nothing ever clears it as a stopped run's leftover.
constexpr const wchar_t* kOldMark = L"-old";

win32::ReplaceFileCall g_replaceFile = ::ReplaceFileW;

// The file's information from an open handle; false when it cannot be had.
bool FileInformation(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    KernelHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && ::GetFileInformationByHandle(file.get(), &info);
}

// A name for the lock of the files in one folder, the same however the path
// is spelt: the full path's folder, upper-cased, hashed.
std::wstring LockName(const std::wstring& path) {
    wchar_t full[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    std::wstring folder = n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : path;
    folder = folder.substr(0, folder.find_last_of(L"\\/") == std::wstring::npos ? 0 : folder.find_last_of(L"\\/"));
    ::CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    const std::uint64_t hash = Fnv1a(folder);
    wchar_t name[64];
    ::swprintf(name, 64, L"Local\\KELDO-files-%016llx", hash);
    return name;
}

// The lock of a save-file run: a byte-range lock on "<save>.keldo-lock"
// beside the save. Wine places it as a POSIX lock, which the Linux keldo's
// lock on the same file meets, so the two faces exclude each other. It
// belongs to one handle, so it is not re-entrant within a thread either.
class Win32FileLock final : public FileLock {
public:
    Win32FileLock(KernelHandle file, std::wstring lockFile) : m_file(std::move(file)), m_lockFile(std::move(lockFile)) {}
    // The lock file goes while it is still held: a run waiting on it then
    // finds that the name is no longer its file, and takes the next one.
    ~Win32FileLock() override { ::DeleteFileW(m_lockFile.c_str()); }

private:
    KernelHandle m_file;
    std::wstring m_lockFile;
};

// Where the folder takes no new file: one run at a time in the folder, across
// the programs of this session (a semaphore, which no thread takes twice).
class Win32FolderLock final : public FileLock {
public:
    explicit Win32FolderLock(KernelHandle semaphore) : m_semaphore(std::move(semaphore)) {}
    ~Win32FolderLock() override { ::ReleaseSemaphore(m_semaphore.get(), 1, nullptr); }

private:
    KernelHandle m_semaphore;
};

std::wstring TemporaryName(const std::string& nameBase) {
    return Widen(nameBase) + kTemporaryMark + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
}

KernelHandle CreateTemporary(const std::wstring& temp, DWORD share = FILE_SHARE_READ) {
    // One of ours by its name, left by an earlier process of the same id.
    ::DeleteFileW(temp.c_str());
    KernelHandle out(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) ThrowLastError("cannot create the temporary file");
    return out;
}

// The pieces of ReadFileInPieces: large enough that each read and each
// conversion after it is worth its call, small enough to stay in the cache.
constexpr std::size_t kPieceBytes = 256u << 10;

// A file on disk opened for ReadFileBytes and ReadFileInPieces, no larger than
// maxBytes; size is its size now.
KernelHandle OpenToRead(const std::string& path, std::size_t maxBytes, std::size_t& size) {
    if (path.empty()) throw KeldoError(kErrPathAccess, "empty file name");
    const std::wstring wpath = Widen(path);
    const DWORD attributes = Attributes(wpath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw KeldoError(kErrPathAccess, "a folder, not a file");
    KernelHandle file(::CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw KeldoError(IsMissingError(::GetLastError()) ? kErrFileNotFound : kErrPathAccess);
    // A pipe or a device (CON, a named pipe) would block the read for as long
    // as nobody writes to it: only files on disk are read.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw KeldoError(kErrPathAccess, "not a file on disk");
    LARGE_INTEGER bytes{};
    if (!::GetFileSizeEx(file.get(), &bytes)) throw KeldoError(kErrPathAccess);
    if (static_cast<unsigned long long>(bytes.QuadPart) > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
    size = static_cast<std::size_t>(bytes.QuadPart);
    return file;
}

// Reads up to count bytes; fewer only at the end of the file.
std::size_t ReadUpTo(HANDLE file, char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        DWORD got = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        if (!::ReadFile(file, buffer + done, ask, &got, nullptr)) throw KeldoError(kErrPathAccess);
        if (got == 0) break;
        done += got;
    }
    return done;
}

class Win32Files final : public Files {
public:
    PathKind Stat(const std::string& path) override {
        if (path.empty()) return PathKind::Missing;
        const DWORD attributes = Attributes(Widen(path));
        if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
    }

    bool IsLink(const std::string& path) override {
        if (path.empty()) return false;
        const DWORD attributes = Attributes(Widen(path));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }

    std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) override {
        std::size_t size = 0;
        const KernelHandle file = OpenToRead(path, maxBytes, size);
        std::string data(size, '\0');
        data.resize(ReadUpTo(file.get(), data.data(), data.size()));
        return data;
    }

    void ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                          const std::function<bool(std::string_view piece)>& take) override {
        std::size_t size = 0;
        const KernelHandle file = OpenToRead(path, maxBytes, size);
        // What was there when the file was opened, as ReadFileBytes reads it.
        std::string buf(std::min(size, kPieceBytes), '\0');
        for (std::size_t done = 0; done < size;) {
            const std::size_t got = ReadUpTo(file.get(), buf.data(), std::min(buf.size(), size - done));
            if (got == 0) break;  // the file shrank under us
            done += got;
            if (!take(std::string_view(buf.data(), got))) break;
        }
    }

    std::uint32_t FileAttributesGet(const std::string& path) override {
        if (path.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        const DWORD attributes = Attributes(Widen(path));
        if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLastError("no attributes");
        return attributes;
    }

    void FileAttributesSet(const std::string& path, std::uint32_t attributes) override {
        if (path.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        // The word as read may hold bits that only the system sets (directory,
        // compressed, ...); the call takes the ones a caller may set and
        // FILE_ATTRIBUTE_NORMAL stands for none of them.
        const DWORD settable = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                             FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY);
        if (!::SetFileAttributesW(Widen(path).c_str(), settable ? settable : FILE_ATTRIBUTE_NORMAL))
            ThrowLastError("attributes not set");
    }

    LocalDateTime FileModifiedTime(const std::string& path) override {
        if (path.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) ThrowLastError("no time");
        FILETIME local{};
        SYSTEMTIME t{};
        if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !::FileTimeToSystemTime(&local, &t))
            throw KeldoError(kErrPathAccess, "time out of range");
        return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    }

    void FileCopy(const std::string& from, const std::string& to) override {
        if (from.empty() || to.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        const std::wstring source = Widen(from);
        if (Attributes(source) == INVALID_FILE_ATTRIBUTES) ThrowLastError("no such file");
        const std::wstring target = Widen(to);
        // Refused here as well: Wine run as root would copy over a read-only file.
        const DWORD attributes = Attributes(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            throw KeldoError(kErrPathAccess, "read-only target");
        if (!::CopyFileW(source.c_str(), target.c_str(), FALSE)) ThrowLastError("copy failed");
    }

    void FileDelete(const std::string& path) override {
        if (path.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        if (!::DeleteFileW(Widen(path).c_str())) ThrowLastError("delete failed");
    }

    std::unique_ptr<FileHandle> FileOpen(const std::string& path, FileAccess access) override {
        if (path.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        const std::wstring wpath = Widen(path);
        const DWORD attributes = Attributes(wpath);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw KeldoError(kErrPathAccess, "a folder, not a file");
        const bool write = access != FileAccess::Read;
        if (write && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            throw KeldoError(kErrPathAccess, "read-only file");
        const bool here = access == FileAccess::ReadWriteHere;
        if (here && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            throw KeldoError(kErrPathAccess, "a link, not the file itself");
        // Others may read while we work, but nobody else writes.
        KernelHandle file(::CreateFileW(wpath.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                        write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, here ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) ThrowLastError("cannot open");
        // A pipe or a device would block the reads and writes that follow.
        if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw KeldoError(kErrPathAccess, "not a file on disk");
        return std::make_unique<Win32File>(std::move(file));
    }


    NewFile FileCopyToTemporary(const std::string& from, const std::string& nameBase) override {
        if (from.empty() || nameBase.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        KernelHandle in(::CreateFileW(Widen(from).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in) ThrowLastError("cannot open");
        const std::wstring temp = TemporaryName(nameBase);
        KernelHandle out = CreateTemporary(temp);
        std::vector<char> buf(std::size_t{1} << 20);
        for (;;) {
            DWORD got = 0, put = 0;
            if (!::ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
                const DWORD error = ::GetLastError();
                out.reset();
                ::DeleteFileW(temp.c_str());
                throw KeldoError(FileErrorNumber(error), "read failed");
            }
            if (got == 0) break;
            if (!::WriteFile(out.get(), buf.data(), got, &put, nullptr) || put != got) {
                const DWORD error = ::GetLastError();
                out.reset();
                ::DeleteFileW(temp.c_str());
                throw KeldoError(error ? FileErrorNumber(error) : kErrDiskFull, "write failed");
            }
        }
        return {Narrow(temp), std::make_unique<Win32File>(std::move(out))};
    }

    // A new file takes its folder's security either way; shared says nothing more here.
    NewFile FileCreateTemporary(const std::string& nameBase, bool /*shared*/) override {
        if (nameBase.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        const std::wstring temp = TemporaryName(nameBase);
        return {Narrow(temp), std::make_unique<Win32File>(CreateTemporary(temp))};
    }

    std::vector<std::string> FileTemporariesOf(const std::string& nameBase) override {
        const std::wstring base = Widen(nameBase);
        const std::size_t slash = base.find_last_of(L"\\/");
        const std::wstring folder = slash == std::wstring::npos ? L"" : base.substr(0, slash + 1);
        const std::wstring prefix = (slash == std::wstring::npos ? base : base.substr(slash + 1)) + kTemporaryMark;
        std::vector<std::string> found;
        WIN32_FIND_DATAW data{};
        const HANDLE find = ::FindFirstFileW((base + kTemporaryMark + L"*.tmp").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return found;
        do {
            const std::wstring name = data.cFileName;
            if (name.size() <= prefix.size() + 4) continue;
            const std::wstring id = name.substr(prefix.size(), name.size() - prefix.size() - 4);
            if (id.empty() || id.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
            found.push_back(Narrow(folder + name));
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
        return found;
    }

    ReplaceResult FileReplace(const std::string& target, const std::string& replacement) override {
        const std::wstring to = Widen(target), from = Widen(replacement);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!FileInformation(to, info)) ThrowLastError("no such file");
        // A file with other names would lose them to a new file: it is written where it is.
        if (info.nNumberOfLinks > 1) return ReplaceResult::NotReplaced;
        const DWORD attributes = info.dwFileAttributes;
        // A read-only file cannot be replaced; its attributes go back on it after.
        if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        // With a name for the old file the system never leaves it nowhere: a
        // failure part way leaves it there or under that name.
        const std::wstring old = to + kTemporaryMark + std::to_wstring(::GetCurrentProcessId()) + kOldMark + L".tmp";
        ::DeleteFileW(old.c_str());
        if (g_replaceFile(to.c_str(), from.c_str(), old.c_str(),
                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
            ::SetFileAttributesW(to.c_str(), attributes);
            ::DeleteFileW(old.c_str());  // held by someone: the next run removes it
            return ReplaceResult::Replaced;
        }
        const DWORD error = ::GetLastError();
        if (Attributes(to) != INVALID_FILE_ATTRIBUTES) {
            // Nothing moved (held by a program that shares no deletion, 1175, or
            // 1176 with both files under their own names).
            ::SetFileAttributesW(to.c_str(), attributes);
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) throw KeldoError(kErrDiskFull, "disk full");
            return ReplaceResult::NotReplaced;
        }
        // The old file was moved away (1177: under the old name) or removed
        // (1176 without one) and the new one is not in its place. The old one
        // goes back where it can; else the new one goes in; else the new bytes
        // stay where they are, and the caller says where.
        if (Attributes(old) != INVALID_FILE_ATTRIBUTES && ::MoveFileExW(old.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
            ::SetFileAttributesW(to.c_str(), attributes);
            return ReplaceResult::NotReplaced;
        }
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
            ::SetFileAttributesW(to.c_str(), attributes);
            ::DeleteFileW(old.c_str());
            return ReplaceResult::Replaced;
        }
        // The old save, if it is still under its temporary name, gets a
        // lasting one ("SAVE.DAT.keldo-old", never over a file already there);
        // where it cannot, it stays where it is, which nothing clears either.
        for (int n = 1; n <= 9 && Attributes(old) != INVALID_FILE_ATTRIBUTES; ++n) {
            const std::wstring lasting = to + L".keldo-old" + (n == 1 ? std::wstring() : std::to_wstring(n));
            if (Attributes(lasting) == INVALID_FILE_ATTRIBUTES && ::MoveFileExW(old.c_str(), lasting.c_str(), 0)) break;
        }
        return ReplaceResult::TargetGone;
    }

    void FileMove(const std::string& from, const std::string& to) override {
        if (!::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            ThrowLastError("move failed");
    }

    std::string FileRealPath(const std::string& path) override {
        const std::wstring wpath = Widen(path);
        wchar_t full[MAX_PATH * 4];
        const DWORD n = ::GetFullPathNameW(wpath.c_str(), MAX_PATH * 4, full, nullptr);
        return n > 0 && n < MAX_PATH * 4 ? Narrow(std::wstring(full, n)) : path;
    }

    FileIdentity FileIdentify(const std::string& path) override {
        if (path.empty()) throw KeldoError(kErrFileNotFound, "empty file name");
        BY_HANDLE_FILE_INFORMATION info{};
        if (!FileInformation(Widen(path), info)) ThrowLastError("no such file");
        FileIdentity id;
        id.volume = info.dwVolumeSerialNumber;
        id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        id.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        id.modified = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                info.ftLastWriteTime.dwLowDateTime);
        id.attributes = info.dwFileAttributes;
        id.links = info.nNumberOfLinks;
        return id;
    }

    // The full path, upper-cased as the file system folds names.
    std::string FileNameKey(const std::string& path) override {
        std::wstring full = Widen(FileRealPath(path));
        ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
        return Narrow(full);
    }

    std::unique_ptr<FileLock> FileLockFor(const std::string& path, std::chrono::milliseconds wait) override {
        const std::wstring lockFile = Widen(FileRealPath(path)) + L".keldo-lock";
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            KernelHandle file(::CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) {
                // A lock file being removed cannot be opened until its last
                // handle goes; one that is not there could not be made: the
                // folder takes no new file.
                if (Attributes(lockFile) == INVALID_FILE_ATTRIBUTES) return FolderLock(path, until);
            } else {
                OVERLAPPED at{};
                if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
                    BY_HANDLE_FILE_INFORMATION held{}, named{};
                    if (::GetFileInformationByHandle(file.get(), &held) && FileInformation(lockFile, named) &&
                        held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                        held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow)
                        return std::make_unique<Win32FileLock>(std::move(file), lockFile);
                    continue;
                }
            }
            if (std::chrono::steady_clock::now() >= until) return nullptr;
            ::Sleep(20);
        }
    }

    static std::unique_ptr<FileLock> FolderLock(const std::string& path, std::chrono::steady_clock::time_point until) {
        KernelHandle semaphore(::CreateSemaphoreW(nullptr, 1, 1, LockName(Widen(path)).c_str()));
        if (!semaphore) ThrowLastError("cannot lock");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const DWORD r = ::WaitForSingleObject(semaphore.get(), left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
        if (r != WAIT_OBJECT_0) return nullptr;
        return std::make_unique<Win32FolderLock>(std::move(semaphore));
    }

    std::string PrivateFolder() override {
        wchar_t base[MAX_PATH];
        const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return {};
        const std::wstring folder = std::wstring(base, n) + L"\\KELDO";
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const DWORD attributes = Attributes(folder);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Narrow(folder) : "";
    }
};

}  // namespace

std::unique_ptr<Files> CreateFiles(const std::string&) { return std::make_unique<Win32Files>(); }

}  // namespace keldo::platform

namespace keldo::win32 {
void SetReplaceFileCall(ReplaceFileCall call) { platform::g_replaceFile = call ? call : ::ReplaceFileW; }
}  // namespace keldo::win32
