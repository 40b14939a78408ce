// What the POSIX services share: paths in this system's form, owners of
// descriptors and folder streams, and the few reads of /proc they all make.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/KeldoError.h"
#include "base/Owner.h"

namespace keldo::platform::posix {

// Backslashes are the program's separators; here they become slashes. A
// path on a drive letter ("C:\Games\Save", as a game's registry records its
// folder) is a file of the Wine prefix: Wine's dosdevices/c: link says where
// each drive is.
inline std::string Native(const std::string& path, const std::string& prefix) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    const bool drive = p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                       (p.size() == 2 || p[2] == '/');
    if (drive) {
        if (!prefix.empty()) {
            const char letter = static_cast<char>(p[0] | 0x20);
            p = prefix + "/dosdevices/" + letter + ":" + p.substr(2);
        }
    }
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
inline int FileErrorNumber(int error) {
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

[[noreturn]] inline void ThrowFileError(int error, const char* what) { throw KeldoError(FileErrorNumber(error), what); }

// The text of a link, empty when it cannot be read (a process of another user).
inline std::string LinkText(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The whole text of a file of /proc (its size says nothing); empty when it
// cannot be read.
inline std::string ProcText(const std::string& path, int& error) {
    std::string text;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        error = errno;
        return text;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return {};
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    error = 0;
    return text;
}

// The ids of the running processes, oldest first: the directory comes in no
// particular order, and the oldest process first, as a Windows snapshot lists
// them, makes "the first one" well defined.
inline std::vector<std::uint32_t> ProcessIds() {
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

}  // namespace keldo::platform::posix
