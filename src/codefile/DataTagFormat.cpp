// The data-tag format: "#FILE:NAME;" and "#DATA:START=VALUE;" or
// "#DATA:START-END=VALUE;" lines, for save files only.
#include "codefile/DclKeldo.h"
#include "codefile/InterpreterSupport.h"
#include "engine/EditEngine.h"
#include "base/Utf8.h"

namespace keldo::DclKeldo {

namespace {

// "START-END=VALUE" in the engine's form "START>END-VALUE". Only the address
// part before the first "=" has a range mark; the value is kept as written, so
// a negative number ("S-1") or a text with "-" or "=" in it survives.
std::string DataLineFromTag(const std::string& text) {
    const std::size_t eq = text.find('=');
    std::string address = text.substr(0, eq);
    for (char& c : address)
        if (c == '-') c = '>';
    const std::string line = eq == std::string::npos ? address : address + "-" + text.substr(eq + 1);
    return StrCntrl::SpaceRemove(line);
}

}  // namespace

bool DataTagFormatLoad(LoadContext& ctx, const CodeLines& lines, CodeFile& file) {
    // The first line ("#FILE:...") is interpreted like every other line.
    detail::Walk walk(lines, 0);
    while (!walk.AtEnd()) {
        const std::string line = walk.Line();
        const std::string tag = utf8::Upper(EditEngine::StrBetween(line, "#", ":"));
        if (tag == "FILE") {
            file.CodeHeader.TargetFileName = EditEngine::StrBetween(line, ":", ";");
            file.windows.File().savFileName = file.CodeHeader.TargetFileName;
        } else if (tag == "DATA") {
            detail::DataLineStore(file, DataLineFromTag(EditEngine::StrBetween(line, ":", ";")));
        }
        walk.Advance();
    }
    detail::DataLineEndMark(file);

    return detail::Complete(ctx, file, kTargetFile, true);
}

}  // namespace keldo::DclKeldo
