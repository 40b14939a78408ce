// What the POSIX services share: paths in this system's form, and owners of
// descriptors and folder streams.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

}  // namespace keldo::platform::posix
