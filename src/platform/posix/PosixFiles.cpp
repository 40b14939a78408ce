// Files on a POSIX system: byte access, attributes (the read-only bit as the
// write permissions, the other DOS bits in Wine's extended attribute), copies
// made beside a file and put in its place in one step, and the folder lock of
// a save-file run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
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
#include "platform/Files.h"
#include "platform/Services.h"
#include "platform/posix/PosixSupport.h"

namespace keldo::platform {
namespace {

using namespace posix;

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
    PosixFileLock(Fd fd, std::string lockFile) : m_fd(std::move(fd)), m_lockFile(std::move(lockFile)) {}
    // The lock file goes while it is still held: a run waiting on it then
    // finds that the name is no longer its file, and takes the next one.
    ~PosixFileLock() override {
        if (!m_lockFile.empty()) ::unlink(m_lockFile.c_str());
    }

private:
    Fd m_fd;  // locked; the lock goes with the descriptor
    std::string m_lockFile;
};

// The lock of a save-file run is a byte-range lock on a file beside the save,
// "<save>.keldo-lock": an open-file-description lock here, which Wine's
// LockFileEx meets (Wine places its byte-range locks as POSIX locks), so a
// run of KELDO.exe or keldo-cli.exe under Wine and a run of keldo exclude each
// other. It belongs to one open of the file, so it is not re-entrant even
// within one thread. Returns true once held, false while another holds it.
bool LockRange(int fd) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
    if (errno == EAGAIN || errno == EACCES || errno == EINTR) return false;
    ThrowFileError(errno, "cannot lock");
}

constexpr const char* kTemporaryMark = ".keldo-";
// The pieces of ReadFileInPieces: large enough that each read and each
// conversion after it is worth its call, small enough to stay in the cache.
constexpr std::size_t kPieceBytes = 256u << 10;

class PosixFiles final : public Files {
public:
    explicit PosixFiles(std::string prefix) : m_prefix(std::move(prefix)) {}

private:
    // The Wine prefix whose drives paths on a drive letter name.
    std::string m_prefix;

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
        if (::stat(Native(path, m_prefix).c_str(), &st) != 0) return PathKind::Missing;
        return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
    }

    bool IsLink(const std::string& path) override {
        struct stat st {};
        return !path.empty() && ::lstat(Native(path, m_prefix).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    // A regular file opened for ReadFileBytes and ReadFileInPieces, no larger than maxBytes.
    Fd OpenToRead(const std::string& path, std::size_t maxBytes, struct stat& st) {
        if (path.empty()) throw KeldoError(kErrPathAccess, "empty file name");
        const std::string native = Native(path, m_prefix);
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

    std::uint32_t FileAttributesGet(const std::string& path) override {
        const std::string p = Native(path, m_prefix);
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
        const std::string p = Native(path, m_prefix);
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
        if (path.empty() || ::stat(Native(path, m_prefix).c_str(), &st) != 0)
            ThrowFileError(path.empty() ? ENOENT : errno, "no time");
        struct tm local {};
        if (!::localtime_r(&st.st_mtime, &local)) throw KeldoError(kErrPathAccess, "time out of range");
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    }

    void FileCopy(const std::string& from, const std::string& to) override {
        Fd in(OpenExisting(Native(from, m_prefix), O_RDONLY));
        const std::string target = Native(to, m_prefix);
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
        const std::string p = Native(path, m_prefix);
        struct stat st {};
        if (path.empty() || ::lstat(p.c_str(), &st) != 0) ThrowFileError(path.empty() ? ENOENT : errno, "no file");
        if (S_ISDIR(st.st_mode)) throw KeldoError(kErrPathAccess, "a folder");
        if (::unlink(p.c_str()) != 0) ThrowFileError(errno, "unlink failed");
    }

    std::unique_ptr<FileHandle> FileOpen(const std::string& path, FileAccess access) override {
        const std::string p = Native(path, m_prefix);
        if (access == FileAccess::Read) return std::make_unique<PosixFile>(OpenExisting(p, O_RDONLY));
        struct stat st {};
        if (!path.empty() && ::stat(p.c_str(), &st) == 0 && !Writable(st))
            throw KeldoError(kErrPathAccess, "read-only file");
        return std::make_unique<PosixFile>(OpenExisting(p, access == FileAccess::ReadWriteHere ? O_RDWR | O_NOFOLLOW : O_RDWR));
    }


    NewFile FileCopyToTemporary(const std::string& from, const std::string& nameBase) override {
        Fd in(OpenExisting(Native(from, m_prefix), O_RDONLY));
        NewFile made = FileCreateTemporary(nameBase, false);
        if (!CopyBytes(in.get(), static_cast<PosixFile&>(*made.file).Descriptor())) {
            const int error = errno;
            made.file.reset();
            ::unlink(made.path.c_str());
            ThrowFileError(error, "copy failed");
        }
        return made;
    }

    NewFile FileCreateTemporary(const std::string& nameBase, bool shared) override {
        const std::string temp = Native(nameBase, m_prefix) + kTemporaryMark + std::to_string(::getpid()) + ".tmp";
        // One of ours by its name, left by an earlier process of the same id.
        ::unlink(temp.c_str());
        Fd out(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, shared ? 0666 : 0600));
        if (!out) ThrowFileError(errno, "cannot create the temporary file");
        auto file = std::make_unique<PosixFile>(out.release());
        return {temp, std::move(file)};
    }

    std::vector<std::string> FileTemporariesOf(const std::string& nameBase) override {
        const std::string native = Native(nameBase, m_prefix);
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

    ReplaceResult FileReplace(const std::string& target, const std::string& replacement) override {
        const std::string to = Native(target, m_prefix), from = Native(replacement, m_prefix);
        struct stat old {}, fresh {};
        if (::lstat(to.c_str(), &old) != 0) ThrowFileError(errno, "no such file");
        // A file with other names keeps them only when it is written where it is.
        if (!S_ISREG(old.st_mode) || old.st_nlink > 1) return ReplaceResult::NotReplaced;
        Fd file(::open(from.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!file || ::fstat(file.get(), &fresh) != 0) ThrowFileError(errno, "no replacement");
        if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
            ::fchown(file.get(), old.st_uid, old.st_gid) != 0)
            return ReplaceResult::NotReplaced;  // the owner cannot be kept
        if (::fchmod(file.get(), old.st_mode & 07777) != 0) ThrowFileError(errno, "chmod failed");
        char dos[64];
        const ssize_t n = ::getxattr(to.c_str(), kDosAttributeName, dos, sizeof dos);
        if (n > 0) ::fsetxattr(file.get(), kDosAttributeName, dos, static_cast<std::size_t>(n), 0);
        if (::fsync(file.get()) != 0) ThrowFileError(errno, "flush failed");
        file.reset();
        if (::rename(from.c_str(), to.c_str()) != 0) ThrowFileError(errno, "rename failed");
        FolderFlush(to);
        return ReplaceResult::Replaced;
    }

    void FileMove(const std::string& from, const std::string& to) override {
        const std::string target = Native(to, m_prefix);
        if (::rename(Native(from, m_prefix).c_str(), target.c_str()) != 0) ThrowFileError(errno, "rename failed");
        FolderFlush(target);
    }

    std::string FileRealPath(const std::string& path) override {
        char buf[PATH_MAX];
        const std::string native = Native(path, m_prefix);
        return ::realpath(native.c_str(), buf) ? std::string(buf) : native;
    }

    FileIdentity FileIdentify(const std::string& path) override {
        const std::string p = Native(path, m_prefix);
        struct stat st {};
        if (path.empty() || ::stat(p.c_str(), &st) != 0) ThrowFileError(path.empty() ? ENOENT : errno, "no such file");
        FileIdentity id;
        id.volume = st.st_dev;
        id.index = st.st_ino;
        id.size = static_cast<std::uint64_t>(st.st_size);
        id.modified = st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
        id.attributes = FileAttributesGet(path);
        id.links = static_cast<std::uint32_t>(st.st_nlink);
        return id;
    }

    // Names are compared byte for byte here.
    std::string FileNameKey(const std::string& path) override { return FileRealPath(path); }

    std::unique_ptr<FileLock> FileLockFor(const std::string& path, std::chrono::milliseconds wait) override {
        const std::string real = FileRealPath(path);
        const std::string lockFile = real + ".keldo-lock";
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            Fd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
            // A folder that takes no new file: its lock, for the runs of this system.
            if (!fd) return FolderLock(real, until);
            if (LockRange(fd.get())) {
                // Still the file under that name, not one a run that finished removed.
                struct stat held {}, named {};
                if (::fstat(fd.get(), &held) == 0 && ::lstat(lockFile.c_str(), &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                    return std::make_unique<PosixFileLock>(std::move(fd), lockFile);
                continue;
            }
            if (std::chrono::steady_clock::now() >= until) return nullptr;
            ::usleep(20000);
        }
    }

    static std::unique_ptr<FileLock> FolderLock(const std::string& real,
                                                std::chrono::steady_clock::time_point until) {
        Fd dir(::open(FolderOf(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) ThrowFileError(errno, "no folder");
        while (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) ThrowFileError(errno, "cannot lock");
            if (std::chrono::steady_clock::now() >= until) return nullptr;
            ::usleep(20000);
        }
        return std::make_unique<PosixFileLock>(std::move(dir), std::string());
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

}  // namespace

std::unique_ptr<Files> CreateFiles(const std::string& winePrefix) { return std::make_unique<PosixFiles>(winePrefix); }

}  // namespace keldo::platform
