// One exception type for every run-time failure the program reports by number.
// The numbers follow the program-wide numbering the messages show:
// 5 invalid argument, 6 overflow, 7 out of memory, 9 subscript out of range, 13 type mismatch,
// 51 internal error (an exception no handler expected), 53 file not found, 61 disk full,
// 70 permission denied, 75 path or file access error.
#pragma once
#include <stdexcept>
#include <string>

namespace keldo {

enum ErrorNumber : int {
    kErrInvalidArgument = 5,
    kErrOverflow = 6,
    kErrSubscript = 9,
    kErrTypeMismatch = 13,
    kErrInternal = 51,
    kErrFileNotFound = 53,
    kErrDiskFull = 61,
    kErrPermissionDenied = 70,  // the file is held by another program
    kErrOutOfMemory = 7,  // a file far larger than any file of its kind
    kErrPathAccess = 75,
};

// A failing call of the operating-system services throws it too, with the
// system's own code beside the program's number: the command line names the
// system's words for it ("cannot write the memory of GAME.EXE: ...").
class KeldoError : public std::runtime_error {
public:
    explicit KeldoError(int number, const std::string& detail = {}, long systemCode = 0)
        : std::runtime_error(detail.empty() ? "error " + std::to_string(number) : detail),
          m_number(number), m_systemCode(systemCode) {}
    int Number() const noexcept { return m_number; }
    // The system's code (errno, GetLastError, a registry status); 0 when the
    // failure is the program's own.
    long SystemCode() const noexcept { return m_systemCode; }

private:
    int m_number;
    long m_systemCode;
};

// Thrown by the toolkit's EndProgram: unwinds out of whatever handler ended the
// program so nothing after the end runs. Only the event dispatch catches it.
struct ProgramEnded {
    int exitCode = 0;
};

}  // namespace keldo
