// What the runs have in common: a run checks everything first (Plan) and says
// why it will not start, or hands back a plan that Execute carries out.
#pragma once
#include <string>
#include <variant>
#include <vector>

#include "resources/Message.h"

namespace keldo::DclKeldo {
struct CodeFile;
}

namespace keldo::runs {

// Which check refused a run.
enum class Check {
    SavePathEmpty,    // no path typed
    SaveFileMissing,  // no such file (or a folder)
    SaveFileName,     // the path does not end in the name the code file gives
    Busy,             // another run works on the file's folder
    TimeStamp,        // the file's modification time is not the one the code file gives
    ChecksumField,    // the code file's checksum field cannot be read
    ChecksumMismatch,  // a checksum the code file names does not hold in the file as it is
    DataLine,         // a data line cannot be read or converted
    Process,          // no process of the name, or it cannot be opened
    RegistryKey,      // the key cannot be opened
    ValueKind,        // a registry line whose data has no kind
    Failure,          // a run-time error of a system call (reading a time or an attribute)
};

struct Refusal {
    Check check = Check::Failure;
    int error = 0;     // the run-time error number behind it; 0 when none
    int dataLine = 0;  // the data line it concerns, from 1 in the data-line table; 0 when none
    long systemError = 0;  // the system's own code (a process that could not be opened); 0 when none
    // The boxes the window shows, in order (none: a failure the window passes over).
    std::vector<Message> messages;
};

// The box's text followed by a line "データ行 N: <line>": the data line of the
// code file that a failure concerns (dataLine from 1; 0 leaves the box as it is).
Message WithDataLine(Message message, const DclKeldo::CodeFile& file, int dataLine);

// Plan(): a refusal or the plan of the run.
template <class Plan>
using Planned = std::variant<Refusal, Plan>;

}  // namespace keldo::runs
