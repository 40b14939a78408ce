// POSIX implementation of the operating-system services: real files, iconv for
// CP932, the program's folder from /proc/self/exe, processes and their memory
// through /proc. There is no registry here.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KeldoError.h"
#include "base/Owner.h"
#include "base/Utf8.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace keldo::platform {
namespace {

// Backslashes are the program's separators; here they become slashes.
std::string Native(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

struct FdTraits {
    using Handle = int;
    static Handle Invalid() noexcept { return -1; }
    static bool Valid(Handle fd) noexcept { return fd >= 0; }
    static void Close(Handle fd) noexcept { ::close(fd); }
};
using Fd = Owner<FdTraits>;

struct DirTraits {
    using Handle = DIR*;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle d) noexcept { return d != nullptr; }
    static void Close(Handle d) noexcept { ::closedir(d); }
};
using Dir = Owner<DirTraits>;

// The program's number for a failed file call.
int FileErrorNumber(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return kErrFileNotFound;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kErrDiskFull;
        case EBUSY:
        case ETXTBSY:
        case EAGAIN:
            return kErrPermissionDenied;
        default:
            return kErrPathAccess;
    }
}

[[noreturn]] void ThrowFileError(int error, const char* what) { throw KeldoError(FileErrorNumber(error), what); }

bool Writable(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// Wine and Samba keep the DOS attributes other than read-only in this extended
// attribute, as the text "0x" and hexadecimal digits; a save file of a game run
// under Wine carries its hidden bit there.
constexpr const char* kDosAttributeName = "user.DOSATTRIB";
constexpr std::uint32_t kKeptInDosAttribute = ~(kAttrReadOnly | 0x10u);

std::uint32_t DosAttributes(const std::string& path) {
    char buf[64];
    const ssize_t n = ::getxattr(path.c_str(), kDosAttributeName, buf, sizeof buf - 1);
    if (n <= 0) return 0;
    buf[n] = '\0';
    return static_cast<std::uint32_t>(std::strtoul(buf, nullptr, 16)) & kKeptInDosAttribute;
}

class PosixFile : public FileHandle {
public:
    explicit PosixFile(int fd) : m_fd(fd) {}
    int Descriptor() const { return m_fd.get(); }

    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(m_fd.get(), static_cast<char*>(buffer) + done, count - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ThrowFileError(errno, "read failed");
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(m_fd.get(), static_cast<const char*>(buffer) + done, count - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ThrowFileError(errno, "write failed");
            if (n == 0) ThrowFileError(ENOSPC, "nothing written");
            done += static_cast<std::size_t>(n);
        }
    }

    std::uint64_t Size() override {
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0) ThrowFileError(errno, "no size");
        return static_cast<std::uint64_t>(st.st_size);
    }

    void Truncate(std::uint64_t size) override {
        int r;
        do r = ::ftruncate(m_fd.get(), static_cast<off_t>(size));
        while (r != 0 && errno == EINTR);
        if (r != 0) ThrowFileError(errno, "truncate failed");
    }

    void Flush() override {
        if (::fsync(m_fd.get()) != 0) ThrowFileError(errno, "flush failed");
    }

private:
    Fd m_fd;
};

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Converts in and appends it to out, replacing each unit that cannot be
    // converted (skipping it and trying the next byte afresh). With more, text
    // follows: an unfinished character at the end is left unconverted, and the
    // number of bytes so left is returned. clean turns false when something
    // was replaced.
    std::size_t Convert(std::string_view in, std::string& out, std::string_view replacement, bool more,
                        bool& clean) {
        // iconv costs much per call: a large buffer makes the calls few.
        if (!m_buf) m_buf = std::make_unique<char[]>(kBufBytes);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = m_buf.get();
            std::size_t dstLeft = kBufBytes;
            const std::size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            const int error = errno;
            out.append(m_buf.get(), static_cast<std::size_t>(dst - m_buf.get()));
            if (r != static_cast<std::size_t>(-1)) continue;
            if (error == E2BIG) continue;
            if (error == EINVAL && more) return srcLeft;
            // EILSEQ or EINVAL: skip the offending unit.
            clean = false;
            out.append(replacement);
            std::size_t skip = 1;
            if (m_skipUtf8) {
                skip = utf8::LeadLength(static_cast<unsigned char>(*src));
                if (skip > srcLeft) skip = srcLeft;
            }
            src += skip;
            srcLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return 0;
    }
    bool Convert(std::string_view in, std::string& out, std::string_view replacement) {
        out.clear();
        bool clean = true;
        Convert(in, out, replacement, false, clean);
        return clean;
    }
    bool m_skipUtf8 = false;

private:
    static constexpr std::size_t kBufBytes = 256u << 10;
    iconv_t m_cd;
    std::unique_ptr<char[]> m_buf;
};

// The start of a process in clock ticks after boot (field 22 of its stat
// line), which together with its id names it for good; 0 when it has gone or
// is only a zombie.
unsigned long long ProcessStartTime(pid_t pid) {
    Fd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    char buf[1024];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) return 0;
    buf[n] = '\0';
    // The name in parentheses may hold spaces and parentheses: count from the last ")".
    const char* p = std::strrchr(buf, ')');
    if (!p || p[1] != ' ' || p[2] == 'Z' || p[2] == 'X') return 0;
    p += 2;  // the state, field 3
    for (int field = 3; field < 22 && *p; ++field) {
        p = std::strchr(p, ' ');
        if (!p) return 0;
        ++p;
    }
    return std::strtoull(p, nullptr, 10);
}

// A descriptor that names the process itself rather than its id, where the
// kernel has them (Linux 5.3); it becomes readable when the process ends.
int PidFdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// The text of a link, empty when it cannot be read (a process of another user).
std::string LinkText(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The first command-line argument as the process set it (Wine puts the
// Windows path of the program there).
std::string FirstArgument(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    char buf[4096];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n <= 0) return {};
    return std::string(buf, ::strnlen(buf, static_cast<std::size_t>(n)));
}

// Wine's loader, which runs every Windows program: /proc/PID/exe of a game
// under Wine names it, and the game's own name is only in its command line.
bool IsWineLoader(const std::string& exe) {
    const std::string name = ProcessFileName(exe);
    for (const char* loader : {"wine", "wine64", "wine-preloader", "wine64-preloader"})
        if (name == loader) return true;
    return false;
}

// 8 for a 64-bit ELF file, 4 for a 32-bit one, 0 for anything else.
int ElfWidth(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char ident[5];
    if (!fd || ::pread(fd.get(), ident, sizeof ident, 0) != static_cast<ssize_t>(sizeof ident)) return 0;
    if (std::memcmp(ident, "\x7F" "ELF", 4) != 0) return 0;
    return ident[4] == 2 ? 8 : ident[4] == 1 ? 4 : 0;
}

// The pointer width a PE file's header declares; 0 when it is none.
int PeFilePointerWidth(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    return PePointerWidth([&](std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
        return ::pread(fd.get(), bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
    });
}

// One line of /proc/PID/maps ("start-end perms offset dev inode path"): true
// with the path and the start when it maps a file.
bool MappedFile(std::string_view line, ProcessModule& module) {
    unsigned long long start = 0, end = 0, inode = 0;
    int pathAt = 0;
    const std::string text(line);
    if (std::sscanf(text.c_str(), "%llx-%llx %*s %*s %*s %llu %n", &start, &end, &inode, &pathAt) < 3 ||
        pathAt <= 0 || inode == 0)
        return false;
    std::string path = text.substr(static_cast<std::size_t>(pathAt));
    // Devices and memory files are no modules; a file replaced since it was
    // mapped is still the module it was loaded from.
    if (path.empty() || path[0] != '/' || path.rfind("/dev/", 0) == 0 || path.rfind("/memfd:", 0) == 0) return false;
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path.resize(path.size() - kDeleted.size());
    module.path = std::move(path);
    module.base = start;
    return true;
}

// A process's memory. The process was opened through /proc/PID/mem, which asks
// the kernel the same question a debugger's attach does, so a process we may
// not write is refused at the open as OpenProcess refuses it on Windows. The
// copies go through process_vm_writev/readv, which respect the target's page
// protections: memory the game cannot write itself is not written either.
class PosixProcessMemory : public ProcessMemory {
public:
    PosixProcessMemory(pid_t pid, Fd mem) : m_pid(pid), m_mem(std::move(mem)), m_pidFd(PidFdOpen(pid)),
                                            m_startTime(ProcessStartTime(pid)) {}
    long Write(std::uint64_t address, const std::uint8_t* bytes, std::size_t count, std::size_t& done) override {
        return Transfer(address, const_cast<std::uint8_t*>(bytes), count, done, true);
    }
    long Read(std::uint64_t address, std::uint8_t* bytes, std::size_t count, std::size_t& done) override {
        return Transfer(address, bytes, count, done, false);
    }

    // All ranges in one process_vm_writev (in batches of the most iovecs one
    // call takes). The kernel writes them in order and stops at the first range
    // it cannot write whole; that range is then written alone to learn why.
    long WriteRanges(const std::vector<MemoryRange>& ranges, std::size_t& failed) override {
        return Batched(ranges, failed, true);
    }
    // The same with process_vm_readv: a pointer chain's level for every data
    // line of a pass is one call.
    long ReadRanges(const std::vector<MemoryReadRange>& ranges, std::size_t& failed) override {
        return Batched(ranges, failed, false);
    }

    // Each file mapped in the process, at its lowest mapping: where a shared
    // library or the program is loaded, and for a Windows program under Wine
    // its .exe and .dll files, by their paths on this system.
    long Modules(std::vector<ProcessModule>& modules) override {
        modules.clear();
        Fd fd(::open(("/proc/" + std::to_string(m_pid) + "/maps").c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return errno;
        std::string text;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            ProcessModule module;
            if (MappedFile(std::string_view(text).substr(at, end - at), module)) {
                // The lines come in address order: a file seen before is mapped lower.
                const bool seen = std::any_of(modules.begin(), modules.end(),
                                              [&](const ProcessModule& m) { return m.path == module.path; });
                if (!seen) modules.push_back(std::move(module));
            }
            at = end + 1;
        }
        // The id may have passed to another process meanwhile: its list is not the game's.
        if (!Alive()) {
            modules.clear();
            return ESRCH;
        }
        return 0;
    }

    // The class of the program's ELF file; for a program that Wine runs, the
    // PE header of the Windows program itself, since a 32-bit Windows program
    // can run in a 64-bit Wine process.
    int PointerWidth() override {
        if (m_pointerWidth) return m_pointerWidth;
        const std::string dir = "/proc/" + std::to_string(m_pid);
        const std::string exe = LinkText(dir + "/exe");
        if (IsWineLoader(exe)) {
            if (const int width = WindowsProgramWidth(ProcessFileName(FirstArgument(dir + "/cmdline"))); width) {
                m_pointerWidth = width;
                return width;
            }
            // The program is not mapped yet (Wine is still starting it): the
            // loader's own class, not kept, is the best guess for now.
            const int width = ElfWidth(dir + "/exe");
            return width ? width : static_cast<int>(sizeof(void*));
        }
        m_pointerWidth = ElfWidth(dir + "/exe");
        return m_pointerWidth ? m_pointerWidth : static_cast<int>(sizeof(void*));
    }

    bool Alive() override {
        if (m_ended) return false;
        if (m_pidFd) {
            pollfd p{m_pidFd.get(), POLLIN, 0};
            const int n = ::poll(&p, 1, 0);
            if (n >= 0) return n == 0;
        }
        // Without a process descriptor: the same id and the same start.
        return m_startTime != 0 && ProcessStartTime(m_pid) == m_startTime;
    }

private:
    template <class Range>
    long Batched(const std::vector<Range>& ranges, std::size_t& failed, bool write) {
        std::vector<iovec> local, remote;
        for (std::size_t first = 0; first < ranges.size();) {
            const std::size_t count = std::min<std::size_t>(ranges.size() - first, IOV_MAX);
            local.clear();
            remote.clear();
            std::size_t total = 0;
            for (std::size_t i = first; i < first + count; ++i) {
                const Range& r = ranges[i];
                local.push_back({const_cast<std::uint8_t*>(r.bytes), r.count});
                remote.push_back({reinterpret_cast<void*>(r.address), r.count});
                total += r.count;
            }
            ssize_t n;
            do n = write ? ::process_vm_writev(m_pid, local.data(), local.size(), remote.data(), remote.size(), 0)
                         : ::process_vm_readv(m_pid, local.data(), local.size(), remote.data(), remote.size(), 0);
            while (n < 0 && errno == EINTR);
            if (n >= 0 && static_cast<std::size_t>(n) == total) {
                first += count;
                continue;
            }
            // Find the range the kernel stopped in; the ones before went whole.
            std::size_t moved = n > 0 ? static_cast<std::size_t>(n) : 0;
            failed = first;
            while (failed < first + count && moved >= ranges[failed].count && ranges[failed].count > 0) {
                moved -= ranges[failed].count;
                ++failed;
            }
            const Range& r = ranges[failed];
            std::size_t done = 0;
            const long error = Transfer(r.address, const_cast<std::uint8_t*>(r.bytes), r.count, done, write);
            if (error != 0) return error;
            // Copied alone after all (the game changed its mappings meanwhile):
            // go on behind it.
            first = failed + 1;
        }
        failed = ranges.size();
        return 0;
    }

    // The width of the Windows program this Wine process runs, from the PE
    // header of its module (in the process, or else in its file); 0 when the
    // module is not found or its header makes no sense.
    int WindowsProgramWidth(const std::string& programName) {
        if (programName.empty()) return 0;
        std::vector<ProcessModule> modules;
        if (Modules(modules) != 0) return 0;
        const std::string wanted = utf8::Upper(programName);
        for (const ProcessModule& module : modules) {
            if (utf8::Upper(ProcessFileName(module.path)) != wanted) continue;
            if (const int width = PeImagePointerWidth(*this, module.base); width) return width;
            if (const int width = PeFilePointerWidth(module.path); width) return width;
        }
        return 0;
    }

    long Transfer(std::uint64_t address, std::uint8_t* bytes, std::size_t count, std::size_t& done, bool write) {
        done = 0;
        while (done < count) {
            iovec local{bytes + done, count - done};
            iovec remote{reinterpret_cast<void*>(address + done), count - done};
            const ssize_t n = write ? ::process_vm_writev(m_pid, &local, 1, &remote, 1, 0)
                                    : ::process_vm_readv(m_pid, &local, 1, &remote, 1, 0);
            if (n < 0 && errno == EINTR) continue;
            // The kernel stops at the first page it cannot reach; what came
            // before is written. Nothing at all means this page is the fault.
            if (n < 0) {
                const int error = errno;
                // The process is ending: its memory is gone before the process
                // is, and it never comes back.
                if (error == ESRCH) m_ended = true;
                return error;
            }
            if (n == 0) return EFAULT;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }
    pid_t m_pid;
    Fd m_mem;  // held open for the life of the object: the access it proved
    Fd m_pidFd;
    unsigned long long m_startTime;
    int m_pointerWidth = 0;  // once known for good
    bool m_ended = false;    // a copy found its memory gone
};

// The ids of the running processes, oldest first: the directory comes in no
// particular order, and the oldest process first, as a Windows snapshot lists
// them, makes "the first one" well defined.
std::vector<std::uint32_t> ProcessIds() {
    std::vector<std::uint32_t> ids;
    if (Dir proc{::opendir("/proc")}) {
        while (const dirent* e = ::readdir(proc.get())) {
            char* endp = nullptr;
            const unsigned long id = std::strtoul(e->d_name, &endp, 10);
            if (*e->d_name && *endp == '\0' && id > 0 && id <= UINT32_MAX) ids.push_back(static_cast<std::uint32_t>(id));
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// What a process runs: its program, and the first command-line argument where
// that names the program better: for Wine's loader, which puts the Windows
// program's path there, and for a process whose program we may not see (one
// of another user), where it is the only name there is. Any other program's
// first argument is not its name: `exec -a GAME.EXE sleep 60` is no game.
ProcessEntry Entry(std::uint32_t id) {
    const std::string dir = "/proc/" + std::to_string(id);
    ProcessEntry entry{id, {}};
    const std::string exe = LinkText(dir + "/exe");
    if (!exe.empty()) entry.executables.push_back(exe);
    if (exe.empty() || IsWineLoader(exe))
        if (std::string first = FirstArgument(dir + "/cmdline"); !first.empty()) entry.executables.push_back(std::move(first));
    return entry;
}

class PosixProcesses final : public Processes {
public:
    std::vector<ProcessEntry> ProcessList() override {
        std::vector<ProcessEntry> list;
        for (const std::uint32_t id : ProcessIds()) {
            ProcessEntry entry = Entry(id);
            // Kernel threads run no program; a process that ended meanwhile shows nothing.
            if (!entry.executables.empty()) list.push_back(std::move(entry));
        }
        return list;
    }

    // The program a process runs decides most matches by itself; its command
    // line is read only when that did not.
    std::vector<ProcessEntry> ProcessesNamed(std::string_view name) override {
        std::vector<ProcessEntry> named;
        for (const std::uint32_t id : ProcessIds()) {
            const std::string dir = "/proc/" + std::to_string(id);
            ProcessEntry entry{id, {}};
            const std::string exe = LinkText(dir + "/exe");
            if (!exe.empty()) entry.executables.push_back(exe);
            if (!ProcessNameMatches(entry, name)) {
                if (!exe.empty() && !IsWineLoader(exe)) continue;
                std::string first = FirstArgument(dir + "/cmdline");
                if (first.empty()) continue;
                entry.executables.push_back(std::move(first));
                if (!ProcessNameMatches(entry, name)) continue;
            }
            named.push_back(std::move(entry));
        }
        return named;
    }

    long ProcessOpen(std::uint32_t id, std::unique_ptr<ProcessMemory>& process) override {
        process.reset();
        const std::string path = "/proc/" + std::to_string(id) + "/mem";
        Fd mem(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!mem) return errno;
        process = std::make_unique<PosixProcessMemory>(static_cast<pid_t>(id), std::move(mem));
        return 0;
    }

    std::string ProcessErrorText(long code) override {
        std::string text = std::strerror(static_cast<int>(code));
        if (code == EACCES || code == EPERM)
            text += " (only processes of the same user can be written, and where kernel.yama.ptrace_scope is 1 "
                    "only by their parent or by root)";
        return text;
    }
};

class PosixRegistry final : public Registry {
public:
    long RegistryOpen(RegistryRoot, const std::string&, RegistryAccess, std::unique_ptr<RegistryKey>& key) override {
        key.reset();
        return kRegistryUnavailable;
    }
};

// The folder part of a native path ("." for a bare name).
std::string FolderOf(const std::string& native) {
    const std::size_t slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : native.substr(0, slash);
}

// A rename or a new name is on the disk only once its folder is.
void FolderFlush(const std::string& native) {
    Fd dir(::open(FolderOf(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

// Copies the rest of in to out; false with errno when a call fails.
bool CopyBytes(int in, int out) {
    // The kernel copies without the bytes passing through here (and on file
    // systems that share blocks, without copying them at all).
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP) break;
        return false;
    }
    std::vector<char> buf(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                return false;
            }
            done += w;
        }
    }
}

class PosixFileLock final : public FileLock {
public:
    explicit PosixFileLock(Fd fd) : m_fd(std::move(fd)) {}

private:
    Fd m_fd;  // flock'd; the lock goes with the descriptor
};

constexpr const char* kTemporaryMark = ".keldo-";
// The pieces of ReadFileInPieces: large enough that each read and each
// conversion after it is worth its call, small enough to stay in the cache.
constexpr std::size_t kPieceBytes = 256u << 10;

class PosixFiles final : public Files {
public:
    // A write past the user's file-size limit fails (error 61) like any full
    // disk, rather than ending the program half-way through a save file.
    PosixFiles() { std::signal(SIGXFSZ, SIG_IGN); }

private:
    // A descriptor of an existing plain file (not a folder), opened with flags.
    // The open never waits: a FIFO without a writer would block it for good,
    // and anything but a plain file is refused right after.
    static int OpenExisting(const std::string& path, int flags) {
        if (path.empty()) ThrowFileError(ENOENT, "empty file name");
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) ThrowFileError(errno == EISDIR ? EACCES : errno, "cannot open");
        Fd owned(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw KeldoError(kErrPathAccess, "not a file");
        return owned.release();
    }

public:
    PathKind Stat(const std::string& path) override {
        if (path.empty()) return PathKind::Missing;
        struct stat st {};
        if (::stat(Native(path).c_str(), &st) != 0) return PathKind::Missing;
        return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
    }

    // A regular file opened for ReadFileBytes and ReadFileInPieces, no larger than maxBytes.
    static Fd OpenToRead(const std::string& path, std::size_t maxBytes, struct stat& st) {
        if (path.empty()) throw KeldoError(kErrPathAccess, "empty file name");
        const std::string native = Native(path);
        // Only regular files are read: a FIFO or a device would block in open or
        // read for as long as nobody writes to it. The type is checked before the
        // open, and the open does not wait, should the name change in between.
        if (::stat(native.c_str(), &st) != 0)
            throw KeldoError(errno == ENOENT || errno == ENOTDIR ? kErrFileNotFound : kErrPathAccess);
        if (!S_ISREG(st.st_mode)) throw KeldoError(kErrPathAccess, "not a regular file");
        if (static_cast<unsigned long long>(st.st_size) > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
        Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) throw KeldoError(errno == ENOENT || errno == ENOTDIR ? kErrFileNotFound : kErrPathAccess);
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw KeldoError(kErrPathAccess, "not a regular file");
        if (static_cast<unsigned long long>(st.st_size) > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
        return fd;
    }

    // Reads fd to its end in blocks of up to `block` bytes; a file that grows
    // past maxBytes while it is read is refused as one that was too large.
    static void ReadBlocks(int fd, std::size_t maxBytes, char* buf, std::size_t block,
                           const std::function<bool(std::string_view)>& take) {
        std::size_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf, block);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw KeldoError(kErrPathAccess);
            }
            if (n == 0) break;
            total += static_cast<std::size_t>(n);
            if (total > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
            if (!take(std::string_view(buf, static_cast<std::size_t>(n)))) break;
        }
    }

public:
    std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) override {
        struct stat st {};
        const Fd fd = OpenToRead(path, maxBytes, st);
        std::string data;
        data.reserve(static_cast<std::size_t>(st.st_size));
        char buf[65536];
        ReadBlocks(fd.get(), maxBytes, buf, sizeof buf, [&](std::string_view piece) {
            data.append(piece);
            return true;
        });
        return data;
    }

    void ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                          const std::function<bool(std::string_view piece)>& take) override {
        struct stat st {};
        const Fd fd = OpenToRead(path, maxBytes, st);
        // A small file needs no large buffer.
        const std::size_t block =
            std::min<std::size_t>(kPieceBytes, static_cast<std::size_t>(st.st_size) + 1);
        const auto buf = std::make_unique<char[]>(block);
        ReadBlocks(fd.get(), maxBytes, buf.get(), block, take);
    }

    void ReplaceFileBytes(const std::string& path, std::string_view bytes) override {
        const std::string target = Native(path);
        // A read-only file is not replaced, as on Windows; the mode bits are
        // checked directly because root would pass an access() test.
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 &&
            (S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0))
            throw KeldoError(kErrPathAccess, "read-only file");
        const std::string temp = target + ".tmp~";
        {
            Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            if (fd.get() < 0) throw KeldoError(kErrPathAccess);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ::unlink(temp.c_str());
                    throw KeldoError(kErrPathAccess);
                }
                done += static_cast<std::size_t>(n);
            }
            if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
                ::unlink(temp.c_str());
                throw KeldoError(kErrPathAccess);
            }
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            ::unlink(temp.c_str());
            throw KeldoError(kErrPathAccess);
        }
    }

    std::uint32_t FileAttributesGet(const std::string& path) override {
        const std::string p = Native(path);
        struct stat st {};
        if (path.empty() || ::stat(p.c_str(), &st) != 0) ThrowFileError(path.empty() ? ENOENT : errno, "no attributes");
        std::uint32_t attributes = DosAttributes(p);
        if (!Writable(st)) attributes |= kAttrReadOnly;
        if (S_ISDIR(st.st_mode)) attributes |= 0x10u;
        // A dot-file is what a Linux user hides, and Wine shows it as hidden.
        const std::size_t slash = p.rfind('/');
        if (p.compare(slash == std::string::npos ? 0 : slash + 1, 1, ".") == 0) attributes |= kAttrHidden;
        return attributes;
    }

    void FileAttributesSet(const std::string& path, std::uint32_t attributes) override {
        const std::string p = Native(path);
        struct stat st {};
        if (path.empty() || ::stat(p.c_str(), &st) != 0) ThrowFileError(path.empty() ? ENOENT : errno, "no attributes");
        mode_t mode = st.st_mode & 07777;
        if (attributes & kAttrReadOnly)
            mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
        else if (!Writable(st))
            mode |= S_IWUSR;
        if (mode != (st.st_mode & 07777) && ::chmod(p.c_str(), mode) != 0) ThrowFileError(errno, "chmod failed");
        const std::uint32_t dos = attributes & kKeptInDosAttribute;
        if (dos == DosAttributes(p)) return;
        if (dos == 0) {
            ::removexattr(p.c_str(), kDosAttributeName);
            return;
        }
        char text[16];
        const int n = std::snprintf(text, sizeof text, "0x%x", dos);
        // A file system without extended attributes cannot keep these bits.
        if (::setxattr(p.c_str(), kDosAttributeName, text, static_cast<std::size_t>(n), 0) != 0 && errno != ENOTSUP)
            ThrowFileError(errno, "setxattr failed");
    }

    LocalDateTime FileModifiedTime(const std::string& path) override {
        struct stat st {};
        if (path.empty() || ::stat(Native(path).c_str(), &st) != 0)
            ThrowFileError(path.empty() ? ENOENT : errno, "no time");
        struct tm local {};
        if (!::localtime_r(&st.st_mtime, &local)) throw KeldoError(kErrPathAccess, "time out of range");
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    }

    void FileCopy(const std::string& from, const std::string& to) override {
        Fd in(OpenExisting(Native(from), O_RDONLY));
        const std::string target = Native(to);
        // A read-only target is refused even for root, as Windows refuses it.
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || !Writable(st)))
            throw KeldoError(kErrPathAccess, "read-only target");
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (out.get() < 0) ThrowFileError(errno, "cannot create the copy");
        std::vector<char> buf(1u << 20);
        for (;;) {
            const ssize_t n = ::read(in.get(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ThrowFileError(errno, "read failed");
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out.get(), buf.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) ThrowFileError(w < 0 ? errno : ENOSPC, "write failed");
                done += w;
            }
        }
        if (::close(out.release()) != 0) ThrowFileError(errno, "close failed");
    }

    void FileDelete(const std::string& path) override {
        const std::string p = Native(path);
        struct stat st {};
        if (path.empty() || ::lstat(p.c_str(), &st) != 0) ThrowFileError(path.empty() ? ENOENT : errno, "no file");
        if (S_ISDIR(st.st_mode)) throw KeldoError(kErrPathAccess, "a folder");
        if (::unlink(p.c_str()) != 0) ThrowFileError(errno, "unlink failed");
    }

    std::unique_ptr<FileHandle> FileOpen(const std::string& path, FileAccess access) override {
        const std::string p = Native(path);
        if (access == FileAccess::Read) return std::make_unique<PosixFile>(OpenExisting(p, O_RDONLY));
        struct stat st {};
        if (!path.empty() && ::stat(p.c_str(), &st) == 0 && !Writable(st))
            throw KeldoError(kErrPathAccess, "read-only file");
        if (access == FileAccess::ReadWriteCreate) {
            const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) ThrowFileError(path.empty() ? ENOENT : errno, "cannot open");
            Fd owned(fd);
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw KeldoError(kErrPathAccess, "not a file");
            return std::make_unique<PosixFile>(owned.release());
        }
        return std::make_unique<PosixFile>(OpenExisting(p, O_RDWR));
    }


    NewFile FileCopyToTemporary(const std::string& from, const std::string& nameBase) override {
        Fd in(OpenExisting(Native(from), O_RDONLY));
        NewFile made = FileCreateTemporary(nameBase);
        if (!CopyBytes(in.get(), static_cast<PosixFile&>(*made.file).Descriptor())) {
            const int error = errno;
            made.file.reset();
            ::unlink(made.path.c_str());
            ThrowFileError(error, "copy failed");
        }
        return made;
    }

    NewFile FileCreateTemporary(const std::string& nameBase) override {
        const std::string temp = Native(nameBase) + kTemporaryMark + std::to_string(::getpid()) + ".tmp";
        // One of ours by its name, left by an earlier process of the same id.
        ::unlink(temp.c_str());
        Fd out(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) ThrowFileError(errno, "cannot create the temporary file");
        auto file = std::make_unique<PosixFile>(out.release());
        return {temp, std::move(file)};
    }

    std::vector<std::string> FileTemporariesOf(const std::string& nameBase) override {
        const std::string native = Native(nameBase);
        const std::string folder = FolderOf(native);
        const std::string prefix = native.substr(native.rfind('/') == std::string::npos ? 0 : native.rfind('/') + 1) +
                                   kTemporaryMark;
        std::vector<std::string> found;
        if (Dir dir{::opendir(folder.c_str())}) {
            while (const dirent* e = ::readdir(dir.get())) {
                const std::string name = e->d_name;
                if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
                    name.compare(name.size() - 4, 4, ".tmp") != 0)
                    continue;
                const std::string id = name.substr(prefix.size(), name.size() - prefix.size() - 4);
                if (id.find_first_not_of("0123456789") != std::string::npos) continue;
                found.push_back(folder + "/" + name);
            }
        }
        return found;
    }

    void FileReplace(const std::string& target, const std::string& replacement) override {
        const std::string to = Native(target), from = Native(replacement);
        struct stat old {}, fresh {};
        if (::lstat(to.c_str(), &old) != 0) ThrowFileError(errno, "no such file");
        // A file with other names keeps them only when it is written where it is.
        if (!S_ISREG(old.st_mode) || old.st_nlink > 1) throw KeldoError(kErrPermissionDenied, "cannot replace");
        Fd file(::open(from.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!file || ::fstat(file.get(), &fresh) != 0) ThrowFileError(errno, "no replacement");
        if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
            ::fchown(file.get(), old.st_uid, old.st_gid) != 0)
            throw KeldoError(kErrPermissionDenied, "the owner cannot be kept");
        if (::fchmod(file.get(), old.st_mode & 07777) != 0) ThrowFileError(errno, "chmod failed");
        char dos[64];
        const ssize_t n = ::getxattr(to.c_str(), kDosAttributeName, dos, sizeof dos);
        if (n > 0) ::fsetxattr(file.get(), kDosAttributeName, dos, static_cast<std::size_t>(n), 0);
        if (::fsync(file.get()) != 0) ThrowFileError(errno, "flush failed");
        file.reset();
        if (::rename(from.c_str(), to.c_str()) != 0) ThrowFileError(errno, "rename failed");
        FolderFlush(to);
    }

    void FileMove(const std::string& from, const std::string& to) override {
        const std::string target = Native(to);
        if (::rename(Native(from).c_str(), target.c_str()) != 0) ThrowFileError(errno, "rename failed");
        FolderFlush(target);
    }

    std::string FileRealPath(const std::string& path) override {
        char buf[PATH_MAX];
        const std::string native = Native(path);
        return ::realpath(native.c_str(), buf) ? std::string(buf) : native;
    }

    // One run at a time in a folder: the lock is the folder's, so a save file
    // replaced under its name (a new file) still has the same lock.
    std::unique_ptr<FileLock> FileLockFor(const std::string& path, std::chrono::milliseconds wait) override {
        Fd dir(::open(FolderOf(FileRealPath(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) ThrowFileError(errno, "no folder");
        const auto until = std::chrono::steady_clock::now() + wait;
        while (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) ThrowFileError(errno, "cannot lock");
            if (std::chrono::steady_clock::now() >= until) return nullptr;
            ::usleep(20000);
        }
        return std::make_unique<PosixFileLock>(std::move(dir));
    }

    std::string PrivateFolder() override {
        std::string base;
        if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') base = state;
        else if (const char* home = std::getenv("HOME"); home && *home == '/') base = std::string(home) + "/.local/state";
        if (base.empty()) return {};
        // Each level made as needed; the last is the user's alone.
        for (std::size_t p = 1; p <= base.size(); ++p)
            if (p == base.size() || base[p] == '/') ::mkdir(base.substr(0, p).c_str(), 0755);
        const std::string path = base + "/keldo";
        ::mkdir(path.c_str(), 0700);
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? path : std::string();
    }
};

class PosixSystem final : public System {
public:
    std::string ProgramDirectory() override {
        if (const char* dir = std::getenv("KELDO_PROGRAM_DIR"); dir && *dir) return dir;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return ".";
        std::string exe(buf, static_cast<std::size_t>(n));
        const std::size_t slash = exe.rfind('/');
        return slash == 0 ? "/" : exe.substr(0, slash);
    }

    int WindowsPlatformId() override { return -1; }
    // The Windows folder of the Wine prefix the user's games run in, as a path
    // of this system; empty when there is none.
    std::string WindowsDirectory() override {
        std::string prefix;
        if (const char* wine = std::getenv("WINEPREFIX"); wine && *wine) prefix = wine;
        else if (const char* home = std::getenv("HOME"); home && *home) prefix = std::string(home) + "/.wine";
        if (prefix.empty()) return {};
        while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
        const std::string windows = prefix + "/drive_c/windows";
        struct stat st {};
        return ::stat(windows.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? windows : std::string();
    }

    bool ShellOpen(const std::string& path) override {
        // The desktop's opener; it hands the document over and returns at once.
        const std::string file = Native(path);
        char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool AcquireSingleInstance() override {
        // An advisory lock on a file of the user's runtime folder, held until exit.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string lockPath = std::string(runtime && *runtime ? runtime : "/tmp") + "/keldo-" +
                                     std::to_string(::getuid()) + ".lock";
        Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock) return true;
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;
        m_lock = std::move(lock);  // held as long as the process runs
        return true;
    }

private:
    Fd m_lock;
};

}  // namespace

// The conversions of the code files' text.
std::string AnsiToUtf8(std::string_view ansi) {
    if (!utf8::HasNonAscii(ansi)) return std::string(ansi);
    Iconv cv("UTF-8", "CP932");
    if (!cv.ok()) return std::string(ansi);
    std::string out;
    cv.Convert(ansi, out, "\xEF\xBF\xBD");
    return out;
}

struct AnsiDecoder::State {
    Iconv cv{"UTF-8", "CP932"};
    std::string waiting;  // an unfinished character at the end of the last piece
    std::string out;
};

AnsiDecoder::AnsiDecoder() : m_state(std::make_unique<State>()) {}
AnsiDecoder::~AnsiDecoder() = default;

std::string_view AnsiDecoder::Decode(std::string_view piece) {
    State& s = *m_state;
    if (s.waiting.empty() && !utf8::HasNonAscii(piece)) return piece;
    if (!s.cv.ok()) return piece;
    s.out.clear();
    bool clean = true;
    if (s.waiting.empty()) {
        const std::size_t left = s.cv.Convert(piece, s.out, "\xEF\xBF\xBD", true, clean);
        s.waiting.assign(piece.substr(piece.size() - left));
    } else {
        std::string joined = s.waiting + std::string(piece);
        const std::size_t left = s.cv.Convert(joined, s.out, "\xEF\xBF\xBD", true, clean);
        s.waiting.assign(joined, joined.size() - left);
    }
    return s.out;
}

std::string_view AnsiDecoder::Finish() {
    State& s = *m_state;
    s.out.clear();
    if (s.waiting.empty() || !s.cv.ok()) {
        s.out.swap(s.waiting);
        s.waiting.clear();
        return s.out;
    }
    bool clean = true;
    s.cv.Convert(s.waiting, s.out, "\xEF\xBF\xBD", false, clean);
    s.waiting.clear();
    return s.out;
}

bool Utf8ToAnsi(std::string_view text, std::string& out) {
    if (!utf8::HasNonAscii(text)) {
        out.assign(text);
        return true;
    }
    Iconv cv("CP932", "UTF-8");
    if (!cv.ok()) return false;
    cv.m_skipUtf8 = true;
    return cv.Convert(text, out, "?");
}

std::unique_ptr<Files> CreateFiles() { return std::make_unique<PosixFiles>(); }
std::unique_ptr<Processes> CreateProcesses() { return std::make_unique<PosixProcesses>(); }
std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<PosixRegistry>(); }
std::unique_ptr<System> CreateSystem() { return std::make_unique<PosixSystem>(); }

}  // namespace keldo::platform
