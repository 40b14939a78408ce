// Processes on Linux: the list from /proc, a process's memory opened through
// /proc/PID/mem and copied with process_vm_writev/readv, its modules from its
// maps, and for a Windows game under Wine its name and pointer width.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Utf8.h"
#include "platform/Processes.h"
#include "platform/Services.h"
#include "platform/posix/PosixSupport.h"

namespace keldo::platform {
namespace {

using namespace posix;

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

// A process of our own user that the kernel guards all the same: it runs a
// setuid or setgid program (Debian's /usr/games are setgid games) or made
// itself non-dumpable, and its memory file then belongs to root.
bool Guarded(std::uint32_t id) {
    const std::string dir = "/proc/" + std::to_string(id);
    struct stat st {};
    if (::stat((dir + "/mem").c_str(), &st) != 0 || st.st_uid == ::getuid()) return false;
    Fd fd(::open((dir + "/status").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char buf[4096];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = '\0';
    // "Uid:" then the real, effective, saved and file-system user ids.
    const char* uid = std::strstr(buf, "\nUid:");
    if (!uid) return false;
    char* end = nullptr;
    const unsigned long real = std::strtoul(uid + 5, &end, 10);
    return end != uid + 5 && real == ::getuid();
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
    module.size = end - start;
    return true;
}

// A failed process call as the program reports it: the system's code kept
// for its words (ProcessErrorText).
KeldoError ProcessError(int error, const char* what) {
    return KeldoError(error == EACCES || error == EPERM ? kErrPermissionDenied : kErrPathAccess, what, error);
}

// A process's memory. The process was opened through /proc/PID/mem, which asks
// the kernel the same question a debugger's attach does, so a process we may
// not write is refused at the open as OpenProcess refuses it on Windows. The
// copies go through process_vm_writev/readv, which respect the target's page
// protections; a write into the game's code or read-only data goes through
// the open /proc/PID/mem, which writes such pages (WriteThroughProtection).
class PosixProcessMemory : public ProcessMemory {
public:
    PosixProcessMemory(pid_t pid, Fd mem) : m_pid(pid), m_mem(std::move(mem)), m_pidFd(PidFdOpen(pid)),
                                            m_startTime(ProcessStartTime(pid)) {}
    void Write(std::uint64_t address, const std::uint8_t* bytes, std::size_t count) override {
        if (const int error = Transfer(address, const_cast<std::uint8_t*>(bytes), count, true))
            throw ProcessError(error, "cannot write the process's memory");
    }
    void Read(std::uint64_t address, std::uint8_t* bytes, std::size_t count) override {
        if (const int error = Transfer(address, bytes, count, false))
            throw ProcessError(error, "cannot read the process's memory");
    }

    // All ranges in one process_vm_writev (in batches of the most iovecs one
    // call takes). The kernel writes them in order and stops at the first range
    // it cannot write whole; that range is then written alone to learn why.
    void WriteRanges(const std::vector<MemoryRange>& ranges) override { Batched(ranges, true); }
    // The same with process_vm_readv: a pointer chain's level for every data
    // line of a pass is one call.
    void ReadRanges(const std::vector<MemoryReadRange>& ranges) override { Batched(ranges, false); }

    // Each file mapped in the process, at its lowest mapping: where a shared
    // library or the program is loaded, and for a Windows program under Wine
    // its .exe and .dll files, by their paths on this system.
    std::vector<ProcessModule> Modules() override {
        std::vector<ProcessModule> modules;
        int error = 0;
        const std::string text = ProcText("/proc/" + std::to_string(m_pid) + "/maps", error);
        if (error != 0) throw ProcessError(error, "cannot list the process's modules");
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            ProcessModule module;
            if (MappedFile(std::string_view(text).substr(at, end - at), module)) {
                // The lines come in address order: a file seen before is mapped
                // lower, and its image reaches to the end of this mapping.
                const auto seen = std::find_if(modules.begin(), modules.end(),
                                               [&](const ProcessModule& m) { return m.path == module.path; });
                if (seen == modules.end()) modules.push_back(std::move(module));
                else seen->size = module.base + module.size - seen->base;
            }
            at = end + 1;
        }
        // The id may have passed to another process meanwhile: its list is not the game's.
        if (!Alive()) throw ProcessError(ESRCH, "the process has ended");
        return modules;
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

    // From the process's maps: each mapping's permissions over the range.
    PageAccess RangeAccess(std::uint64_t address, std::size_t count) override {
        int error = 0;
        const std::string text = ProcText("/proc/" + std::to_string(m_pid) + "/maps", error);
        if (error != 0 || count == 0) return count == 0 ? PageAccess::Writable : PageAccess::NoAccess;
        const std::uint64_t last = address + (count - 1);
        std::uint64_t covered = address;  // the first byte not yet seen in a mapping
        PageAccess access = PageAccess::Writable;
        for (std::size_t at = 0; at < text.size() && covered <= last;) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            unsigned long long from = 0, to = 0;
            char perms[8] = {};
            if (std::sscanf(text.substr(at, end - at).c_str(), "%llx-%llx %4s", &from, &to, perms) == 3 && to > covered &&
                from <= last) {
                if (from > covered) return PageAccess::NoAccess;  // a hole
                if (perms[0] != 'r') return PageAccess::NoAccess;
                if (perms[1] != 'w') {
                    if (perms[2] == 'x') access = PageAccess::Code;
                    else if (access != PageAccess::Code) access = PageAccess::ReadOnly;
                }
                covered = to;
            }
            at = end + 1;
        }
        return covered > last ? access : PageAccess::NoAccess;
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
    void Batched(const std::vector<Range>& ranges, bool write) {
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
            std::size_t failed = first;
            while (failed < first + count && moved >= ranges[failed].count && ranges[failed].count > 0) {
                moved -= ranges[failed].count;
                ++failed;
            }
            const Range& r = ranges[failed];
            if (const int error = Transfer(r.address, const_cast<std::uint8_t*>(r.bytes), r.count, write))
                throw MemoryRangeError(
                    ProcessError(error, write ? "cannot write the process's memory" : "cannot read the process's memory"),
                    failed);
            // Copied alone after all (the game changed its mappings meanwhile):
            // go on behind it.
            first = failed + 1;
        }
    }

    // The width of the Windows program this Wine process runs, from the PE
    // header of its module (in the process, or else in its file); 0 when the
    // module is not found or its header makes no sense.
    int WindowsProgramWidth(const std::string& programName) {
        if (programName.empty()) return 0;
        std::vector<ProcessModule> modules;
        try {
            modules = Modules();
        } catch (const KeldoError&) {
            return 0;
        }
        const std::string wanted = utf8::Upper(programName);
        for (const ProcessModule& module : modules) {
            if (utf8::Upper(ProcessFileName(module.path)) != wanted) continue;
            if (const int width = PeImagePointerWidth(*this, module.base); width) return width;
            if (const int width = PeFilePointerWidth(module.path); width) return width;
        }
        return 0;
    }

    // 0 when every byte was copied, the system's error otherwise.
    int Transfer(std::uint64_t address, std::uint8_t* bytes, std::size_t count, bool write) {
        std::size_t done = 0;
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
                if (error == EFAULT && write && WriteThroughProtection(address + done, bytes + done, count - done))
                    return 0;
                return error;
            }
            if (n == 0) return write && WriteThroughProtection(address + done, bytes + done, count - done) ? 0 : EFAULT;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    // process_vm_writev keeps to the game's page protections; the game's own
    // code and read-only data are written through /proc/PID/mem instead, as a
    // debugger patches code (the kernel copies a private page before it
    // writes it, so the file on disk stays as it was). Only pages the game can
    // read: a guard page is not there to be written.
    bool WriteThroughProtection(std::uint64_t address, const std::uint8_t* bytes, std::size_t count) {
        const PageAccess access = RangeAccess(address, count);
        if (access != PageAccess::Code && access != PageAccess::ReadOnly) return false;
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(m_mem.get(), bytes + done, count - done, static_cast<off_t>(address + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    pid_t m_pid;
    Fd m_mem;  // held open for the life of the object: the access it proved
    Fd m_pidFd;
    unsigned long long m_startTime;
    int m_pointerWidth = 0;  // once known for good
    bool m_ended = false;    // a copy found its memory gone
};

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

    std::unique_ptr<ProcessMemory> ProcessOpen(std::uint32_t id) override {
        const std::string path = "/proc/" + std::to_string(id) + "/mem";
        Fd mem(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!mem) {
            const int error = errno;
            if ((error == EACCES || error == EPERM) && Guarded(id))
                throw KeldoError(kErrPermissionDenied, "the system guards the process", kProcessGuarded);
            throw ProcessError(error, "cannot open the process");
        }
        return std::make_unique<PosixProcessMemory>(static_cast<pid_t>(id), std::move(mem));
    }

    std::string ProcessErrorText(long code) override {
        if (code == kProcessGuarded)
            return "the system guards this process although it is your own: it runs a setuid or setgid program "
                   "(as the games in /usr/games are) or made itself non-dumpable; only root can write it";
        std::string text = std::strerror(static_cast<int>(code));
        if (code == EACCES || code == EPERM)
            text += " (only processes of the same user can be written, and where kernel.yama.ptrace_scope is 1 "
                    "only by their parent or by root)";
        return text;
    }
};

}  // namespace

std::unique_ptr<Processes> CreateProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace keldo::platform
