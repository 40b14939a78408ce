// What the Win32 file services share: a path's attributes and the program's
// number for a failed file call.
#pragma once
#include <windows.h>

#include <string>

#include "base/KeldoError.h"

namespace keldo::win32 {

// The file attributes, or INVALID_FILE_ATTRIBUTES when nothing is there.
inline DWORD Attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

inline bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The program's number for a failed file call.
inline int FileErrorNumber(DWORD error) {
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

// The call that puts a file in another's place. Tests put a stand-in here to
// fail it each way the system documents; nullptr puts ReplaceFileW back.
using ReplaceFileCall = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                                      LPVOID exclude, LPVOID reserved);
void SetReplaceFileCall(ReplaceFileCall call);

[[noreturn]] inline void ThrowLastError(const char* what) { throw KeldoError(FileErrorNumber(::GetLastError()), what); }

}  // namespace keldo::win32
