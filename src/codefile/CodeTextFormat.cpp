// The code-text format ("#SFX_CODE_TEXT" for save files, "#EXSTAND_CODE_TEXT"
// for processes): "#KEY=VALUE" header lines and code blocks that end with
// "#END_CODE_TEXT". Its code lines may use "%" where the engine form has "-".
#include "codefile/DclKeldo.h"
#include "codefile/InterpreterSupport.h"
#include "engine/EditEngine.h"
#include "base/Utf8.h"

namespace keldo::DclKeldo {

using EditEngine::StrAfter;
using EditEngine::StrBefore;
using EditEngine::StrBetween;
using EditEngine::Trim;

namespace {

constexpr const char* kBlockEnd = "#END_CODE_TEXT";
// A line with "%" is a repeated write in this format: the memory window then
// repeats every 2.5 seconds.
constexpr long long kPercentIntervalMs = 2500;

// The cleaning of a block line. Unlike the tagged format, a label may precede a
// "#" ("X:#END_CODE_TEXT" ends the block); "%" counts as a value mark like "-".
std::string BlockLineNormalize(std::string_view line, bool& hadPercent) {
    std::string cleaned;
    if (detail::HasLabel(line, "-%"))
        cleaned = StrAfter(line, ":");
    else if (line.find(';') != std::string_view::npos)
        cleaned = StrBefore(line, ";");
    else
        cleaned = std::string(line);
    hadPercent = cleaned.find('%') != std::string::npos;
    for (char& c : cleaned)
        if (c == '%') c = '-';
    return StrCntrl::TabRemove(Trim(cleaned));
}

// Reads the block that starts at the cursor up to its end line and leaves the
// cursor on that end line: the walk's own step then goes on behind it. The
// end line is never looked at again, which matters when it does not begin with
// "#" ("  #END_CODE_TEXT"): taken up again, it would start a block of its own
// and end it on the spot, over and over.
void CodeBlockRead(detail::Walk& walk, CodeFile& file) {
    for (;;) {
        bool hadPercent = false;
        const std::string line = BlockLineNormalize(walk.Line(), hadPercent);
        if (hadPercent) detail::TimerIntervalSet(file, kPercentIntervalMs);
        if (line == kBlockEnd) break;
        detail::DataLineStore(file, line);
        walk.Advance();
    }
    detail::DataLineEndMark(file);
}

// The value of a "#KEY=VALUE" line with its double quotes gone and trimmed.
std::string UnquotedValue(const std::string& line) { return Trim(StrAfter(StrCntrl::QuoteRemove(line), "=")); }

}  // namespace

bool CodeTextFormatLoad(LoadContext& ctx, const CodeLines& lines, CodeFile& file, int kind) {
    detail::Walk walk(lines, 0);
    walk.Advance();  // past the signature line
    CodeHeaderValues& header = file.CodeHeader;
    bool blockRead = false;

    while (!walk.AtEnd()) {
        const std::string line = walk.Line();
        if (line.empty() || line.front() != '#') {
            CodeBlockRead(walk, file);
            blockRead = true;
        } else if (line.find('=') != std::string::npos) {
            const std::string key = utf8::Upper(StrBetween(line, "#", "="));
            if (key == "対象ファイル") {
                header.TargetFileName = EditEngine::PathFileName(UnquotedValue(line));
                file.windows.File().savFileName = header.TargetFileName;
            } else if (key == "PROCESS") {
                // An empty name stays empty, so the file is refused for want of
                // a process instead of looking for one called ".EXE".
                const std::string name = UnquotedValue(line);
                header.TargetProcessName = name.empty() ? std::string() : name + ".EXE";
                file.windows.Memory().processName = header.TargetProcessName;
            } else if (key == "TIMER") {
                detail::TimerIntervalSet(file, StrAfter(line, "="), 2);
            } else if (key == "OS_TYPE") {
                if (!detail::OsAllows(ctx, Trim(StrAfter(line, "=")))) return false;
            }
        }
        walk.Advance();
    }

    return detail::Complete(ctx, file, kind, blockRead);
}

}  // namespace keldo::DclKeldo
