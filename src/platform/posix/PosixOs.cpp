// POSIX implementation of the operating-system services: real files, iconv for
// CP932, the program's folder from /proc/self/exe. There is no registry here.
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "platform/Os.h"

namespace keldo::platform {
namespace {

// Backslashes are the program's separators; here they become slashes.
std::string Native(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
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
    // Converts one unit at a time so an unconvertible unit can be replaced.
    // Returns false when some input could not be converted.
    bool Convert(std::string_view in, std::string& out, std::string_view replacement) {
        out.clear();
        bool clean = true;
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buf[4096];
        while (srcLeft > 0) {
            char* dst = buf;
            std::size_t dstLeft = sizeof buf;
            const std::size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, static_cast<std::size_t>(dst - buf));
            if (r != static_cast<std::size_t>(-1)) continue;
            if (errno == E2BIG) continue;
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
        return clean;
    }
    bool m_skipUtf8 = false;

private:
    iconv_t m_cd;
};

class PosixOs : public Os {
public:
    std::string AnsiToUtf8(std::string_view ansi) override {
        if (!utf8::HasNonAscii(ansi)) return std::string(ansi);
        Iconv cv("UTF-8", "CP932");
        if (!cv.ok()) return std::string(ansi);
        std::string out;
        cv.Convert(ansi, out, "\xEF\xBF\xBD");
        return out;
    }

    bool Utf8ToAnsi(std::string_view text, std::string& out) override {
        if (!utf8::HasNonAscii(text)) {
            out.assign(text);
            return true;
        }
        Iconv cv("CP932", "UTF-8");
        if (!cv.ok()) return false;
        cv.m_skipUtf8 = true;
        return cv.Convert(text, out, "?");
    }

    PathKind Stat(const std::string& path) override {
        if (path.empty()) return PathKind::Missing;
        struct stat st {};
        if (::stat(Native(path).c_str(), &st) != 0) return PathKind::Missing;
        return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
    }

    std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) override {
        if (path.empty()) throw KeldoError(kErrPathAccess, "empty file name");
        const std::string native = Native(path);
        // Only regular files are read: a FIFO or a device would block in open or
        // read for as long as nobody writes to it. The type is checked before the
        // open, and the open does not wait, should the name change in between.
        struct stat st {};
        if (::stat(native.c_str(), &st) != 0)
            throw KeldoError(errno == ENOENT || errno == ENOTDIR ? kErrFileNotFound : kErrPathAccess);
        if (!S_ISREG(st.st_mode)) throw KeldoError(kErrPathAccess, "not a regular file");
        if (static_cast<unsigned long long>(st.st_size) > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
        Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) throw KeldoError(errno == ENOENT || errno == ENOTDIR ? kErrFileNotFound : kErrPathAccess);
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw KeldoError(kErrPathAccess, "not a regular file");
        if (static_cast<unsigned long long>(st.st_size) > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
        std::string data;
        data.reserve(static_cast<std::size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw KeldoError(kErrPathAccess);
            }
            if (n == 0) break;
            data.append(buf, static_cast<std::size_t>(n));
            if (data.size() > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
        }
        return data;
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
    std::string WindowsDirectory() override { return {}; }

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
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return true;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        return true;  // fd stays open: the lock lasts as long as the process
    }

    long RegistryOpen(std::uint32_t, const std::string&, std::uint32_t, std::unique_ptr<RegistryKey>& key) override {
        key.reset();
        return kRegistryUnavailable;
    }
};

}  // namespace

std::unique_ptr<Os> CreateOs() { return std::make_unique<PosixOs>(); }

}  // namespace keldo::platform
