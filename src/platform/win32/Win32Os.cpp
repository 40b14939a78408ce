// Win32 implementation of the operating-system services. Every call is a W
// call: text crosses as UTF-16, and CP932 is used explicitly where the program
// talks Shift-JIS, so nothing depends on the machine's ANSI code page.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KeldoError.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/win32/Owner.h"
#include "platform/win32/Wide.h"

namespace keldo::platform {
namespace {

using win32::KernelHandle;
using win32::Narrow;
using win32::RegKey;
using win32::Widen;

constexpr UINT kShiftJis = 932;
constexpr wchar_t kReplacement = 0xFFFD;

// CP932 bytes to UTF-16. The system's decoder maps bad bytes to its own default
// character, which would look like real text; bad bytes must show as U+FFFD.
std::wstring DecodeCp932(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int whole = ::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes.data(),
                                            static_cast<int>(bytes.size()), nullptr, 0);
    if (whole > 0) {
        std::wstring out(static_cast<std::size_t>(whole), L'\0');
        ::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                              out.data(), whole);
        return out;
    }
    // Something is malformed: decode one character at a time and replace each
    // byte that starts no valid character (its next byte is tried afresh).
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const bool lead = ::IsDBCSLeadByteEx(kShiftJis, static_cast<BYTE>(bytes[i])) != 0;
        const std::size_t len = lead && i + 1 < bytes.size() ? 2 : 1;
        wchar_t wc[2];
        const int n = (lead && len == 1) ? 0
                                         : ::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes.data() + i,
                                                                 static_cast<int>(len), wc, 2);
        if (n > 0) {
            out.append(wc, static_cast<std::size_t>(n));
            i += len;
        } else {
            out.push_back(kReplacement);
            i += 1;
        }
    }
    return out;
}

bool IsAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The file attributes, or INVALID_FILE_ATTRIBUTES when nothing is there.
DWORD Attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The program's number for a failed file call.
int FileErrorNumber(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return kErrFileNotFound;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return kErrDiskFull;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return kErrPermissionDenied;
        default:
            return kErrPathAccess;
    }
}

[[noreturn]] void ThrowLastError(const char* what) { throw KeldoError(FileErrorNumber(::GetLastError()), what); }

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

HKEY RootKey(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::Users: return HKEY_USERS;
    case RegistryRoot::PerformanceData: return HKEY_PERFORMANCE_DATA;
    case RegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    case RegistryRoot::DynData: return HKEY_DYN_DATA;
    }
    return nullptr;
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

class Win32RegistryKey : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : m_key(key) {}

    long SetValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) override {
        const std::wstring wname = Widen(name);
        if (IsTextType(type)) {
            // Text goes in as UTF-16 with its terminator, as every W caller stores it.
            std::wstring text = Widen(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            text.push_back(L'\0');
            return ::RegSetValueExW(m_key.get(), wname.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                                    static_cast<DWORD>(text.size() * sizeof(wchar_t)));
        }
        return ::RegSetValueExW(m_key.get(), wname.c_str(), 0, type, bytes.empty() ? nullptr : bytes.data(),
                                static_cast<DWORD>(bytes.size()));
    }

    long QueryValue(const std::string& name, std::uint32_t& type, std::vector<std::uint8_t>& bytes) override {
        const std::wstring wname = Widen(name);
        DWORD valueType = REG_NONE;
        std::vector<BYTE> data;
        LSTATUS status;
        // Ask for the size first, so values of any length come back whole; the
        // value may grow between the calls, hence the loop.
        for (;;) {
            DWORD size = 0;
            status = ::RegQueryValueExW(m_key.get(), wname.c_str(), nullptr, &valueType, nullptr, &size);
            if (status != ERROR_SUCCESS) return status;
            data.assign(size + sizeof(wchar_t), 0);
            status = ::RegQueryValueExW(m_key.get(), wname.c_str(), nullptr, &valueType, data.data(), &size);
            if (status == ERROR_MORE_DATA) continue;
            if (status != ERROR_SUCCESS) return status;
            data.resize(size);
            break;
        }
        type = valueType;
        if (IsTextType(valueType)) {
            std::wstring text(data.size() / sizeof(wchar_t), L'\0');
            if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
            // Stored text normally carries its terminator; a multi-string keeps
            // the separators between its parts but loses the final pair.
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            const std::string utf8 = Narrow(text);
            bytes.assign(utf8.begin(), utf8.end());
        } else {
            bytes.assign(data.begin(), data.end());
        }
        return ERROR_SUCCESS;
    }

private:
    RegKey m_key;
};

class Win32ProcessMemory : public ProcessMemory {
public:
    Win32ProcessMemory(HANDLE process, DWORD id, bool canWait) : m_process(process), m_id(id), m_canWait(canWait) {}
    long Write(std::uint64_t address, const std::uint8_t* bytes, std::size_t count, std::size_t& done) override {
        SIZE_T n = 0;
        const BOOL ok = ::WriteProcessMemory(m_process.get(), Address(address), bytes, count, &n);
        done = n;
        return ok && n == count ? 0 : Failure();
    }
    long Read(std::uint64_t address, std::uint8_t* bytes, std::size_t count, std::size_t& done) override {
        SIZE_T n = 0;
        const BOOL ok = ::ReadProcessMemory(m_process.get(), Address(address), bytes, count, &n);
        done = n;
        return ok && n == count ? 0 : Failure();
    }

    // One call for each run of ranges that follow one another both here and
    // in the process.
    long WriteRanges(const std::vector<MemoryRange>& ranges, std::size_t& failed) override {
        for (std::size_t first = 0; first < ranges.size();) {
            std::size_t last = first;
            std::size_t count = ranges[first].count;
            while (last + 1 < ranges.size() && ranges[last + 1].address == ranges[last].address + ranges[last].count &&
                   ranges[last + 1].bytes == ranges[last].bytes + ranges[last].count) {
                ++last;
                count += ranges[last].count;
            }
            std::size_t done = 0;
            if (const long error = Write(ranges[first].address, ranges[first].bytes, count, done); error != 0) {
                failed = first;
                while (failed < last && done >= ranges[failed].count) done -= ranges[failed++].count;
                return error;
            }
            first = last + 1;
        }
        failed = ranges.size();
        return 0;
    }

    // The toolhelp snapshot of the process's modules, the 32-bit ones of a
    // WoW64 process included. The snapshot fails now and then while the
    // process loads or unloads a module; it is taken again then.
    long Modules(std::vector<ProcessModule>& modules) override {
        modules.clear();
        KernelHandle snapshot;
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 5; ++attempt) {
            snapshot.reset(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, m_id));
            if (snapshot) break;
            error = ::GetLastError();
            if (error != ERROR_BAD_LENGTH) break;
        }
        if (!snapshot) return error ? static_cast<long>(error) : ERROR_ACCESS_DENIED;
        MODULEENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Module32FirstW(snapshot.get(), &entry); more; more = ::Module32NextW(snapshot.get(), &entry)) {
            entry.szExePath[MAX_PATH - 1] = L'\0';
            entry.szModule[MAX_MODULE_NAME32] = L'\0';
            modules.push_back({Narrow(entry.szExePath[0] ? entry.szExePath : entry.szModule),
                               reinterpret_cast<std::uintptr_t>(entry.modBaseAddr)});
        }
        const DWORD last = ::GetLastError();
        return last == ERROR_NO_MORE_FILES || last == ERROR_SUCCESS ? 0 : static_cast<long>(last);
    }

    // A process under WoW64 is a 32-bit one; any other runs as the system
    // does: 64-bit on a 64-bit Windows (which a 64-bit program of ours, or a
    // 32-bit one under WoW64 itself, shows), 32-bit on a 32-bit one. Without
    // the right to ask, the PE header of the process's program says it.
    int PointerWidth() override {
        BOOL wow64 = FALSE;
        if (::IsWow64Process(m_process.get(), &wow64)) {
            if (wow64) return 4;
            BOOL selfWow64 = FALSE;
            const bool system64 = sizeof(void*) == 8 || (::IsWow64Process(::GetCurrentProcess(), &selfWow64) && selfWow64);
            return system64 ? 8 : 4;
        }
        std::vector<ProcessModule> modules;
        // The snapshot lists the program first.
        if (Modules(modules) == 0 && !modules.empty())
            if (const int width = PeImagePointerWidth(*this, modules.front().base); width) return width;
        return static_cast<int>(sizeof(void*));
    }

    bool Alive() override {
        // Without the right to wait on it, a process that has gone shows itself
        // by the failed writes.
        return !m_canWait || ::WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT;
    }

private:
    // The program is built for 64-bit Windows, where an address is 64 bits.
    static_assert(sizeof(LPVOID) == sizeof(std::uint64_t));
    static LPVOID Address(std::uint64_t address) { return reinterpret_cast<LPVOID>(address); }
    static long Failure() {
        const DWORD error = ::GetLastError();
        return error ? static_cast<long>(error) : ERROR_PARTIAL_COPY;
    }
    KernelHandle m_process;
    DWORD m_id;
    bool m_canWait;
};

constexpr const wchar_t* kTemporaryMark = L".keldo-";

// A name for the lock of the files in one folder, the same however the path
// is spelt: the full path's folder, upper-cased, hashed.
std::wstring LockName(const std::wstring& path) {
    wchar_t full[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    std::wstring folder = n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : path;
    folder = folder.substr(0, folder.find_last_of(L"\\/") == std::wstring::npos ? 0 : folder.find_last_of(L"\\/"));
    ::CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const wchar_t c : folder) hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
    wchar_t name[64];
    ::swprintf(name, 64, L"Local\\KELDO-files-%016llx", hash);
    return name;
}

class Win32FileLock final : public FileLock {
public:
    explicit Win32FileLock(KernelHandle mutex) : m_mutex(std::move(mutex)) {}
    ~Win32FileLock() override { ::ReleaseMutex(m_mutex.get()); }

private:
    KernelHandle m_mutex;
};

std::wstring TemporaryName(const std::string& nameBase) {
    return Widen(nameBase) + kTemporaryMark + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
}

KernelHandle CreateTemporary(const std::wstring& temp) {
    // One of ours by its name, left by an earlier process of the same id.
    ::DeleteFileW(temp.c_str());
    KernelHandle out(::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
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

    void ReplaceFileBytes(const std::string& path, std::string_view bytes) override {
        if (path.empty()) throw KeldoError(kErrPathAccess, "empty file name");
        const std::wstring target = Widen(path);
        const DWORD attributes = Attributes(target);
        // Checked here rather than left to the system: Wine run as root would
        // let the move replace a read-only file, and it must never be replaced.
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            throw KeldoError(kErrPathAccess, "read-only file");
        const std::wstring temp = target + L".~" + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
        {
            KernelHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) throw KeldoError(kErrPathAccess);
            std::size_t done = 0;
            bool ok = true;
            while (ok && done < bytes.size()) {
                DWORD put = 0;
                ok = ::WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                                 nullptr) &&
                     put > 0;
                done += put;
            }
            ok = ok && ::FlushFileBuffers(file.get());
            if (!ok) {
                file.reset();
                ::DeleteFileW(temp.c_str());
                throw KeldoError(kErrPathAccess);
            }
        }
        if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            ::DeleteFileW(temp.c_str());
            throw KeldoError(kErrPathAccess);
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
        // Others may read while we work, but nobody else writes.
        KernelHandle file(::CreateFileW(wpath.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                        write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        access == FileAccess::ReadWriteCreate ? OPEN_ALWAYS : OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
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

    NewFile FileCreateTemporary(const std::string& nameBase) override {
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

    void FileReplace(const std::string& target, const std::string& replacement) override {
        const std::wstring to = Widen(target), from = Widen(replacement);
        const DWORD attributes = Attributes(to);
        if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLastError("no such file");
        // A read-only file cannot be replaced; its attributes go back on it after.
        if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        if (!::ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
            const DWORD error = ::GetLastError();
            ::SetFileAttributesW(to.c_str(), attributes);
            // Held by a program that shares no deletion, or otherwise not to be
            // swapped: the caller writes the file where it is instead.
            throw KeldoError(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? kErrDiskFull
                                                                                           : kErrPermissionDenied,
                             "cannot replace");
        }
        ::SetFileAttributesW(to.c_str(), attributes);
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

    // One run at a time in a folder, across every program of this session.
    std::unique_ptr<FileLock> FileLockFor(const std::string& path, std::chrono::milliseconds wait) override {
        KernelHandle mutex(::CreateMutexW(nullptr, FALSE, LockName(Widen(path)).c_str()));
        if (!mutex) ThrowLastError("cannot lock");
        const DWORD r = ::WaitForSingleObject(mutex.get(), static_cast<DWORD>(wait.count()));
        // An abandoned lock belonged to a run that was killed: it is ours now.
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return nullptr;
        return std::make_unique<Win32FileLock>(std::move(mutex));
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

class Win32System final : public System {
public:
    std::string ProgramDirectory() override {
        // Tests run the program from a build folder but want its files elsewhere.
        if (const std::wstring dir = Environment(L"KELDO_PROGRAM_DIR"); !dir.empty()) return Narrow(dir);
        std::wstring exe(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
            if (n == 0) return ".";
            if (n < exe.size()) {
                exe.resize(n);
                break;
            }
            exe.resize(exe.size() * 2);
        }
        const std::size_t slash = exe.find_last_of(L"\\/");
        return slash == std::wstring::npos ? "." : Narrow(exe.substr(0, slash));
    }

    int WindowsPlatformId() override {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!::GetVersionExW(&info)) return 0;
#pragma GCC diagnostic pop
        return static_cast<int>(info.dwPlatformId);
    }

    std::string WindowsDirectory() override {
        wchar_t buf[MAX_PATH + 1];
        const UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH + 1);
        if (n == 0 || n > MAX_PATH) return {};
        std::wstring dir(buf, n);
        if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
        return Narrow(dir);
    }

    bool ShellOpen(const std::string& path) override {
        const std::wstring file = Widen(path);
        // The working directory is the document's own path; where the shell
        // refuses a file as working directory, its folder is the next best.
        auto open = [&](const std::wstring& dir) {
            const auto result = reinterpret_cast<INT_PTR>(
                ::ShellExecuteW(nullptr, nullptr, file.c_str(), nullptr, dir.c_str(), SW_SHOWNOACTIVATE));
            return result > 31;
        };
        if (open(file)) return true;
        const std::size_t slash = file.find_last_of(L"\\/");
        return slash != std::wstring::npos && open(file.substr(0, slash + 1));
    }

    bool AcquireSingleInstance() override {
        if (m_instanceLock) return true;
        KernelHandle mutex(::CreateMutexW(nullptr, FALSE, L"Local\\KELDO-single-instance"));
        const DWORD error = ::GetLastError();
        if (!mutex) return error != ERROR_ACCESS_DENIED;  // denied: another user's copy holds it
        if (error == ERROR_ALREADY_EXISTS) return false;
        m_instanceLock = std::move(mutex);  // held until the process ends
        return true;
    }

private:
    static std::wstring Environment(const wchar_t* name) {
        const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
        if (n == 0) return {};
        std::wstring value(n, L'\0');
        const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
        value.resize(got < n ? got : 0);
        return value;
    }

    KernelHandle m_instanceLock;
};


class Win32Registry final : public Registry {
public:
    long RegistryOpen(RegistryRoot root, const std::string& subkey, RegistryAccess access,
                      std::unique_ptr<RegistryKey>& key) override {
        key.reset();
        REGSAM sam = KEY_QUERY_VALUE | KEY_SET_VALUE;
        if (access == RegistryAccess::QueryValue) sam = KEY_QUERY_VALUE;
        if (access == RegistryAccess::SetValue) sam = KEY_SET_VALUE;
        HKEY opened = nullptr;
        const LSTATUS status = ::RegOpenKeyExW(RootKey(root), Widen(subkey).c_str(), 0, sam, &opened);
        if (status != ERROR_SUCCESS) return status;
        key = std::make_unique<Win32RegistryKey>(opened);
        return ERROR_SUCCESS;
    }

};

class Win32Processes final : public Processes {
public:
    std::vector<ProcessEntry> ProcessList() override {
        std::vector<ProcessEntry> list;
        KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) return list;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
            entry.szExeFile[MAX_PATH - 1] = L'\0';
            ProcessEntry e{entry.th32ProcessID, {}};
            if (entry.szExeFile[0]) e.executables.push_back(Narrow(entry.szExeFile));
            list.push_back(std::move(e));
        }
        return list;
    }

    long ProcessOpen(std::uint32_t id, std::unique_ptr<ProcessMemory>& process) override {
        process.reset();
        // The memory rights, the right to ask what kind of process it is (its
        // pointer width), and the right to wait on it so a run that keeps it
        // can tell when it has gone; a process that grants fewer is opened
        // with what it grants, the memory rights at least.
        constexpr DWORD kMemory = PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE;
        constexpr DWORD kRights[] = {kMemory | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                     kMemory | PROCESS_QUERY_LIMITED_INFORMATION, kMemory};
        KernelHandle opened;
        bool canWait = false;
        for (const DWORD rights : kRights) {
            opened.reset(::OpenProcess(rights, FALSE, id));
            if (opened) {
                canWait = (rights & SYNCHRONIZE) != 0;
                break;
            }
            if (::GetLastError() != ERROR_ACCESS_DENIED) break;
        }
        if (!opened) {
            const DWORD error = ::GetLastError();
            return error ? static_cast<long>(error) : ERROR_ACCESS_DENIED;
        }
        process = std::make_unique<Win32ProcessMemory>(opened.release(), static_cast<DWORD>(id), canWait);
        return ERROR_SUCCESS;
    }

    std::string ProcessErrorText(long code) override {
        wchar_t* text = nullptr;
        const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        std::wstring message = n && text ? std::wstring(text, n) : L"";
        if (text) ::LocalFree(text);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
            message.pop_back();
        return (message.empty() ? "" : Narrow(message) + " ") + "(error " + std::to_string(code) + ")";
    }

};

}  // namespace

// The conversions of the code files' text.
std::string AnsiToUtf8(std::string_view ansi) {
    if (IsAscii(ansi)) return std::string(ansi);
    return Narrow(DecodeCp932(ansi));
}

struct AnsiDecoder::State {
    std::string waiting;  // the end of the last piece, after its last safe cut
    std::string out;
};

AnsiDecoder::AnsiDecoder() : m_state(std::make_unique<State>()) {}
AnsiDecoder::~AnsiDecoder() = default;

std::string_view AnsiDecoder::Decode(std::string_view piece) {
    State& s = *m_state;
    if (s.waiting.empty() && IsAscii(piece)) return piece;
    s.waiting.append(piece);
    // The text is cut after its last byte below 0x40: such a byte is never
    // the first byte of a two-byte character, and never a valid second byte,
    // so a character ends there whichever way the bytes before it pair up
    // (MultiByteToWideChar has no state to carry a half character over).
    std::size_t cut = s.waiting.size();
    while (cut > 0 && static_cast<unsigned char>(s.waiting[cut - 1]) >= 0x40) --cut;
    s.out = AnsiToUtf8(std::string_view(s.waiting).substr(0, cut));
    s.waiting.erase(0, cut);
    return s.out;
}

std::string_view AnsiDecoder::Finish() {
    State& s = *m_state;
    s.out = AnsiToUtf8(s.waiting);
    s.waiting.clear();
    return s.out;
}

bool Utf8ToAnsi(std::string_view utf8, std::string& out) {
    out.clear();
    if (IsAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    const int wlen =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (wlen <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(wlen), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          wlen);
    // No best fit: a character that CP932 lacks must be refused, not quietly
    // turned into a look-alike that would be written to a file or a game.
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), wlen, nullptr, 0, "?",
                                        &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.assign(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), wlen, out.data(), n, "?", &usedDefault);
    return !usedDefault;
}

std::unique_ptr<Files> CreateFiles() { return std::make_unique<Win32Files>(); }
std::unique_ptr<Processes> CreateProcesses() { return std::make_unique<Win32Processes>(); }
std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<Win32Registry>(); }
std::unique_ptr<System> CreateSystem() { return std::make_unique<Win32System>(); }

}  // namespace keldo::platform
