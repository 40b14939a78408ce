// keldo apply: a code file loaded as show loads it, then its window's run.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace keldo {

// args[0] is "apply". Exit status: 0 when the run completed (its completion
// message was shown, or every pass of a delayed or repeating memory run was
// whole), 1 otherwise, 2 for usage errors.
int ApplyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::string& winePrefix);

}  // namespace keldo
