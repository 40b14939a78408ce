// The command line: the same forms driven headless.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace keldo {

// Runs one command (args without the program name); returns the exit status:
// 0 accepted, 1 refused or an error message shown, 2 usage error. winePrefix:
// the Wine prefix the games run in (Linux; see platform::DefaultWinePrefix).
int CliMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const std::string& winePrefix);

}  // namespace keldo
