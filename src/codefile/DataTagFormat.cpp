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

bool DataTagFormatLoad(LoadContext& ctx) {
    DataLineTableClear();
    detail::CodeHeaderClear();

    // The first line ("#FILE:...") is interpreted like every other line.
    while (detail::CodeLineAt(CodeLinePos) != kSentinel) {
        const std::string line = detail::CodeLineAt(CodeLinePos);
        const std::string tag = utf8::Upper(EditEngine::StrBetween(line, "#", ":"));
        if (tag == "FILE") {
            CodeHeader.TargetFileName = EditEngine::StrBetween(line, ":", ";");
            ctx.windows.SetSavFileName(CodeHeader.TargetFileName);
        } else if (tag == "DATA") {
            detail::DataLineStore(DataLineFromTag(EditEngine::StrBetween(line, ":", ";")));
        }
        detail::CodeLineAdvance();
    }
    detail::DataLineEndMark();

    return detail::Complete(ctx, kTargetFile, true);
}

}  // namespace keldo::DclKeldo
