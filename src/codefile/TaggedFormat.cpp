// The tagged format ("#KELDO_FILE:"), the one the authoring window writes:
// "#TAG:VALUE" header lines and code sections between "#CODE_START:" and "#CODE_END:".
#include <limits>
#include <vector>

#include "codefile/DclKeldo.h"
#include "codefile/InterpreterSupport.h"
#include "engine/Checksum.h"
#include "engine/EditEngine.h"
#include "engine/Registry.h"
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "resources/Strings.h"
#include "ui/Controls.h"

namespace keldo::DclKeldo {

using EditEngine::StrAfter;
using EditEngine::StrBefore;
using EditEngine::StrBetween;
using EditEngine::Trim;

std::string DataLineNormalize(std::string_view line) {
    std::string cleaned;
    // "#" keeps its colon: "#CODE_END:" must reach the end test whole.
    if (line.find('#') == std::string_view::npos && detail::HasLabel(line, "-"))
        cleaned = StrAfter(line, ":");
    else if (line.find(';') != std::string_view::npos)
        cleaned = StrBefore(line, ";");
    else
        cleaned = std::string(line);
    return StrCntrl::TabRemove(Trim(cleaned));
}

namespace {

constexpr const char* kCodeEnd = "#CODE_END:";

// Reads the data lines that follow the "#CODE_START:" line at the cursor up to
// the end line, and leaves the cursor on that end line so the walk's own step
// goes on behind it. A section without its end line runs into the table's bound.
void CodeSectionRead(detail::Walk& walk, CodeFile& file) {
    walk.Advance();
    for (;;) {
        const std::string line = DataLineNormalize(walk.Line());
        if (line == kCodeEnd) break;
        detail::DataLineStore(file, line);
        walk.Advance();
    }
    detail::DataLineEndMark(file);
}

void SleepTimeSet(CodeFile& file, const std::string& value) {
    const auto n = detail::RoundedNumber(value, 0);
    if (!n || *n < std::numeric_limits<std::int16_t>::min() || *n > std::numeric_limits<std::int16_t>::max())
        throw KeldoError(kErrOverflow, "SLEEP_TIME beyond 16 bits");
    file.CodeHeader.SleepTime = static_cast<std::int16_t>(*n);
}

// RegistryRead's form of a 32-bit number: "&H" and eight hexadecimal digits.
bool IsNumberText(const std::string& text) {
    return text.size() == 10 && text.rfind("&H", 0) == 0 &&
           text.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos;
}

// What RegistryRead gives when there is no folder to use: nothing (the key
// cannot be opened, or there is no registry here), "不明" (no value, or one
// that is not text), a number, or an error text.
bool IsFolderText(const std::string& text) {
    return !text.empty() && text != EditEngine::kRegistryValueUnknown && !IsNumberText(text) &&
           text.rfind(EditEngine::kErrorTextPrefix, 0) != 0;
}

// The save file's place below the game's install folder, as the registry names
// it. Without a usable folder the path box stays as it was, open for the user's
// own choice, rather than holding a disabled path that leads nowhere. The
// place stays below the install folder, or the file is refused (false after
// the message): the user names no file of their own here.
bool InstallPathSet(LoadContext& ctx, CodeFile& file, const std::string& key, const std::string& valueName,
                    const std::string& saveDir) {
    const std::string& name = file.CodeHeader.TargetFileName;
    const std::string tail = saveDir.empty() ? name : EditEngine::PathJoin(saveDir, name);
    std::string folder = EditEngine::RegistryRead(ctx.registry, key, valueName);
    if (!IsFolderText(folder)) return true;
    // Many games record their program file instead of their folder. Only a dot
    // in the last component says so: "C:\Vendor Inc.\Game" is a folder.
    if (EditEngine::PathFileName(folder).find('.') != std::string::npos) folder = EditEngine::PathDirectory(folder);
    if (folder.empty()) return true;  // a bare file name names no folder
    if (!detail::StaysInFolder(tail)) {
        detail::Refuse(ctx, 1232);
        return false;
    }
    FileWindowValues& window = file.windows.File();
    window.savFilePath = EditEngine::PathJoin(folder, tail);
    window.pathFixed = true;
    return true;
}

// A "#CHECKSUM:" line that cannot be read refuses the file, naming the line.
bool ChecksumTagTake(LoadContext& ctx, CodeFile& file, const std::string& line, const std::string& value) {
    if (!EditEngine::ChecksumTagRead(value)) {
        ctx.dialogs.MessageBox(ctx.owner, LoadStr(3240) + "\r\n" + line, LoadStr(1220), ui::Icon::Exclamation);
        return false;
    }
    file.CodeHeader.Checksums.push_back(value);
    return true;
}

// The checksums are worked out in the order written: one whose range or
// field a later one's field would change afterwards could never come out
// right, so the file is refused, naming the earlier line.
bool ChecksumOrderSound(LoadContext& ctx, const CodeFile& file) {
    std::vector<EditEngine::ChecksumTag> tags;
    for (const std::string& value : file.CodeHeader.Checksums) tags.push_back(*EditEngine::ChecksumTagRead(value));
    const auto breach = EditEngine::ChecksumOrderBreach(tags);
    if (!breach) return true;
    ctx.dialogs.MessageBox(ctx.owner, LoadStr(3241) + "\r\n#CHECKSUM:" + file.CodeHeader.Checksums[*breach],
                           LoadStr(1220), ui::Icon::Exclamation);
    return false;
}

}  // namespace

bool TaggedFormatLoad(LoadContext& ctx, const CodeLines& lines, CodeFile& file, int kind) {
    detail::Walk walk(lines, 1);  // on the target line
    walk.Advance();               // the first header line follows it
    CodeHeaderValues& header = file.CodeHeader;
    std::string saveDir, installKey, installValueName;
    bool sectionRead = false;

    while (!walk.AtEnd()) {
        const std::string line = walk.Line();
        const std::string tag = utf8::Upper(StrBetween(line, "#", ":"));
        const std::string value = StrAfter(line, ":");
        if (tag == "FILE") {
            header.TargetFileName = value;
            file.windows.File().savFileName = value;
        } else if (tag == "SAVE_DIR") {
            saveDir = value;
        } else if (tag == "REGKEY_INSTALL_PATH") {
            installKey = value;
        } else if (tag == "REGDATA_INSTALL_PATH") {
            installValueName = value;
        } else if (tag == "PROCESS") {
            header.TargetProcessName = value;
            file.windows.Memory().processName = value;
        } else if (tag == "REGISTRY") {
            header.TargetRegistryKey = value;
            file.windows.Registry().registryKey = value;
        } else if (tag == "CODE_START") {
            CodeSectionRead(walk, file);
            sectionRead = true;
        } else if (tag == "REFRESH_RATE") {
            detail::TimerIntervalSet(file, value, 3);
        } else if (tag == "SLEEP_TIME") {
            SleepTimeSet(file, value);
        } else if (tag == "CHECKSUM_ADDRESS_BYTE") {
            header.ChecksumAddress = value;
        } else if (tag == "CHECKSUM") {
            if (!ChecksumTagTake(ctx, file, line, value)) return false;
        } else if (tag == "TIME_STAMP") {
            header.TimeStamp = value;
        } else if (tag == "OS_TYPE") {
            if (!detail::OsAllows(ctx, Trim(value))) return false;
        }
        walk.Advance();
    }

    if (!ChecksumOrderSound(ctx, file)) return false;

    if (!installKey.empty() && !installValueName.empty() &&
        !InstallPathSet(ctx, file, installKey, installValueName, saveDir))
        return false;

    return detail::Complete(ctx, file, kind, sectionRead);
}

}  // namespace keldo::DclKeldo
