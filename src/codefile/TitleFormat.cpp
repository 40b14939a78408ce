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
    if (m.winDir.empty()) return m;
    if (m.winDir.front() == '/') {
        // A Wine prefix's "drive_c/windows": the drive is the folder above.
        m.mainDir = m.winDir.substr(0, m.winDir.rfind('/') + 1);
    } else {
        // The drive's root: the first three characters of "C:\WINDOWS".
        const std::u32string chars = utf8::Decode(m.winDir);
        m.mainDir = utf8::Encode(std::u32string_view(chars).substr(0, 3));
    }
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
// in the path as written. A known macro's folder is where the file lies: the
// path begins with it and stays in it, or the file is refused (false after
// the message), since the user names no file of their own here.
bool FixedPathSet(LoadContext& ctx, CodeFile& file, const FolderMacros& macros) {
    std::string& path = file.CodeHeader.TargetFileName;
    const std::string name = EditEngine::StrBetween(path, "<", ">");
    const std::string* folder = name == "WinDir"    ? &macros.winDir
                                : name == "MainDir" ? &macros.mainDir
                                : name == "ProgDir" ? &macros.progDir
                                                    : nullptr;
    if (folder) {
        const std::string macro = "<" + name + ">";
        if (folder->empty()) {
            detail::Refuse(ctx, 1233);
            return false;
        }
        const bool first = path.rfind(macro, 0) == 0;
        ReplaceAll(path, macro, *folder);
        if (!first || !detail::StaysInFolder(path.substr(folder->size()))) {
            detail::Refuse(ctx, 1232);
            return false;
        }
    }
    FileWindowValues& window = file.windows.File();
    window.savFilePath = path;
    window.pathFixed = true;
    return true;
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
            if (name.find('>') != std::string::npos && !FixedPathSet(ctx, file, macros)) return false;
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
