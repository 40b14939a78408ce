/*
 * Reads and writes CR LF text files, converting between the ANSI code page on disk and UTF-8 in
 * memory, and tests for or shell-opens an existing file.
 */
#include "engine/FileCtrl.h"

#include "base/KeldoError.h"
#include "platform/SafeWrite.h"
#include "platform/Text.h"

namespace keldo::FileCtrl {
namespace {
// The settings file and the code files are a few hundred bytes; anything far
// larger is not one of them and is not read whole into memory.
constexpr std::size_t kMaxTextFile = 16u << 20;
}  // namespace

// Splits only at the pair CR LF, so a lone CR or LF stays inside its line; "a\r\nb\r\n" gives "a",
// "b" and "".
std::vector<std::string> TextFileRead(platform::Files& files, const std::string& path) {
    const std::string text = platform::AnsiToUtf8(files.ReadFileBytes(path, kMaxTextFile));
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = text.find("\r\n", start);
        if (p == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, p - start));
        start = p + 2;
    }
}

int TextFileWrite(platform::Files& files, const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    std::string ansi;
    // A line the ANSI code page cannot hold fails here, before anything is written.
    if (!platform::Utf8ToAnsi(text, ansi)) return kErrInvalidArgument;
    const platform::SafeWriteOutcome written = platform::WriteFileWhole(files, path, ansi);
    if (written.result == platform::SafeWriteResult::Replaced) return 0;
    // Any outcome other than Replaced is a failure; kErrPathAccess stands in when it carries no
    // error number.
    return written.error ? written.error : kErrPathAccess;
}

bool FileExists(platform::Files& files, const std::string& path) {
    return files.Stat(path) == platform::PathKind::File;
}

bool FileShellOpen(platform::Files& files, platform::System& system, const std::string& path) {
    // A missing path or a directory returns false without asking the shell.
    if (!FileExists(files, path)) return false;
    return system.ShellOpen(path);
}

}  // namespace keldo::FileCtrl
