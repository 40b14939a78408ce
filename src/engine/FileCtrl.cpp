#include "engine/FileCtrl.h"

#include "base/KeldoError.h"
#include "platform/Os.h"

namespace keldo::FileCtrl {
namespace {
// The settings file and the code files are a few hundred bytes; anything far
// larger is not one of them and is not read whole into memory.
constexpr std::size_t kMaxTextFile = 16u << 20;
}  // namespace

std::vector<std::string> TextFileRead(const std::string& path) {
    auto& os = platform::Sys();
    const std::string text = os.AnsiToUtf8(os.ReadFileBytes(path, kMaxTextFile));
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

int TextFileWrite(const std::string& path, const std::vector<std::string>& lines) {
    auto& os = platform::Sys();
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    std::string ansi;
    if (!os.Utf8ToAnsi(text, ansi)) return kErrInvalidArgument;
    try {
        os.ReplaceFileBytes(path, ansi);
    } catch (const KeldoError& e) {
        return e.Number();
    }
    return 0;
}

bool FileExists(const std::string& path) { return platform::Sys().Stat(path) == platform::PathKind::File; }

bool FileShellOpen(const std::string& path) {
    if (!FileExists(path)) return false;
    return platform::Sys().ShellOpen(path);
}

}  // namespace keldo::FileCtrl
