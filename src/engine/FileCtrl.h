// Text files in the ANSI code page with CR LF line ends, and file tests.
#pragma once
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/System.h"

namespace keldo::FileCtrl {

// The file split at every CR LF (a final CR LF gives a last empty line; an
// empty file gives no lines). Throws KeldoError 53 when missing, 75 otherwise.
std::vector<std::string> TextFileRead(platform::Files& files, const std::string& path);
// Writes the lines joined by CR LF (none after the last), replacing the file
// whole. 0 on success, otherwise the error number (the old file stays as it was).
[[nodiscard]] int TextFileWrite(platform::Files& files, const std::string& path, const std::vector<std::string>& lines);
// True for an existing file that is not a directory.
[[nodiscard]] bool FileExists(platform::Files& files, const std::string& path);
// Opens the document with its associated program; false when missing or refused.
[[nodiscard]] bool FileShellOpen(platform::Files& files, platform::System& system, const std::string& path);

}  // namespace keldo::FileCtrl
