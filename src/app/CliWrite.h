// keldo write: the authoring window's save, from the command line.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace keldo {

extern const char* const kWriteUsage;

// args[0] is "write". The code text comes from a file or, for "-", from `in`.
// 0 written, 1 a field refused or the file not written (the messages on err),
// 2 usage error.
int WriteCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& err,
                 const std::string& winePrefix);

}  // namespace keldo
