// The title format: "TITLE:" first, then "FILENAME:" (possibly through a
// folder macro) and "CODE:" lines that each hold one data line as written.
#include "codefile/DclKeldo.h"
#include "codefile/InterpreterSupport.h"
#include "engine/EditEngine.h"
#include "base/Utf8.h"

namespace keldo::DclKeldo {

namespace {

struct FolderMacros {
    std::string winDir, mainDir, progDir;
};

FolderMacros FolderMacrosGet(platform::System& system) {
    FolderMacros m;
    m.winDir = DclAPI::WindowsDirectoryGet(system);
    // The drive's root: the first three characters of "C:\WINDOWS".
    const std::u32string chars = utf8::Decode(m.winDir);
    m.mainDir = utf8::Encode(std::u32string_view(chars).substr(0, 3));
    m.progDir = m.mainDir + "Program Files\\";
    return m;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
}

// A FILENAME with a macro fixes where the save file lies: the path goes into
// the path box, which is then closed to the user's own choice together with
// the browse button. Only the exact macro names are known; another one stays
// in the path as written.
void FixedPathSet(CodeFile& file, const FolderMacros& macros) {
    std::string& path = file.CodeHeader.TargetFileName;
    const std::string name = EditEngine::StrBetween(path, "<", ">");
    if (name == "WinDir")
        ReplaceAll(path, "<WinDir>", macros.winDir);
    else if (name == "MainDir")
        ReplaceAll(path, "<MainDir>", macros.mainDir);
    else if (name == "ProgDir")
        ReplaceAll(path, "<ProgDir>", macros.progDir);
    FileWindowValues& window = file.windows.File();
    window.savFilePath = path;
    window.pathFixed = true;
}

}  // namespace

bool TitleFormatLoad(LoadContext& ctx, const CodeLines& lines, CodeFile& file) {
    const FolderMacros macros = FolderMacrosGet(ctx.system);
    detail::Walk walk(lines, 0);
    walk.Advance();  // the "TITLE:" line's text is not used
    std::string& name = file.CodeHeader.TargetFileName;

    while (!walk.AtEnd()) {
        const std::string line = walk.Line();
        const std::string key = utf8::Upper(EditEngine::StrBefore(line, ":"));
        if (key == "FILENAME") {
            name = EditEngine::StrAfter(line, ":");
            if (name.find('>') != std::string::npos) FixedPathSet(file, macros);
            file.windows.File().savFileName = EditEngine::PathFileName(name);
        } else if (key == "CODE") {
            detail::DataLineStore(file, EditEngine::StrAfter(line, ":"));
        }
        walk.Advance();
    }
    detail::DataLineEndMark(file);

    return detail::Complete(ctx, file, kTargetFile, true);
}

}  // namespace keldo::DclKeldo
