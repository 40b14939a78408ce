// Reading a code file into its line table, recognising its format, and the
// open action's steps after the dialog.
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "resources/Strings.h"
#include "ui/Controls.h"
#include "ui/Messages.h"

namespace keldo::DclKeldo {

namespace {
// A code file is a few kilobytes; a file far beyond that is not read into memory.
constexpr std::size_t kMaxCodeFileBytes = 16u << 20;
}  // namespace

std::string HostOsNameFor(int platformId) {
    switch (platformId) {
    case 0: return "WINDOWS3.1";
    case 1: return "WINDOWS_9X";
    case 2: return "WINDOWS_NT/2000";
    default: return "OtherOS";
    }
}

std::vector<std::string> CodeFile::DataLinesToEnd() const {
    std::vector<std::string> lines;
    for (const std::string& slot : DataLineTable) {
        if (slot == kSentinel) break;
        lines.push_back(slot);
    }
    return lines;
}

bool IsSignificantLine(std::string_view line) {
    if (line.empty()) return false;
    switch (line.front()) {
    case '\'': case '@': case ';': case '*': case '>': return false;
    default: break;
    }
    return line.substr(0, 2) != "//";
}

std::string DecodeCodeFile(std::string_view bytes) {
    // Text read as UTF-8 is passed on only as valid UTF-8: a byte that does not
    // belong becomes U+FFFD, which no later step takes for a real character.
    const std::string_view body = utf8::StripBom(bytes);
    if (body.size() != bytes.size()) return utf8::ToValid(body);
    if (utf8::HasNonAscii(bytes) && utf8::IsValid(bytes)) return std::string(bytes);
    return platform::AnsiToUtf8(bytes);
}

void ForEachSignificantLine(std::string_view text, const std::function<void(std::string_view)>& take) {
    // Lines are looked at where they stand: a file of millions of empty or
    // comment lines costs no memory beyond its text.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        const std::string_view line = text.substr(start, i - start);
        if (IsSignificantLine(line)) take(line);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size() && IsSignificantLine(text.substr(start))) take(text.substr(start));
}

CodeLines CodeFileRead(platform::Files& files, const std::string& path) {
    const std::string text = DecodeCodeFile(files.ReadFileBytes(path, kMaxCodeFileBytes));
    CodeLines lines;
    std::size_t count = 0;
    ForEachSignificantLine(text, [&](std::string_view line) {
        if (count > kCodeLineSlots - 1) throw KeldoError(kErrSubscript, "more than 128 significant lines");
        lines[count++] = line;
    });
    if (count > kCodeLineSlots - 1) throw KeldoError(kErrSubscript, "no slot for the end mark");
    lines[count] = kSentinel;
    return lines;
}

Recognition Recognise(const CodeLines& lines) {
    const std::string first = utf8::Upper(lines[0]);
    if (first == "#KELDO_FILE:") {
        const std::string second = utf8::Upper(lines[1]);
        if (second == "#TARGET:FILE") return {Format::Tagged, kTargetFile};
        if (second == "#TARGET:PROCESS") return {Format::Tagged, kTargetProcess};
        if (second == "#TARGET:REGISTRY") return {Format::Tagged, kTargetRegistry};
        return {};
    }
    if (first == "#SFX_CODE_TEXT") return {Format::CodeText, kTargetFile};
    if (first == "#EXSTAND_CODE_TEXT") return {Format::CodeText, kTargetProcess};
    if (first.substr(0, 6) == "#FILE:") return {Format::DataTag, kTargetFile};
    if (first.substr(0, 6) == "TITLE:") return {Format::Title, kTargetFile};
    return {};
}

namespace {

// The header's texts and the data lines up to the end mark: everything of the
// file that goes out to a file, a process or the registry.
std::vector<const std::string*> TextsGoingOut(const CodeFile& file) {
    const CodeHeaderValues& h = file.CodeHeader;
    std::vector<const std::string*> texts = {&h.TargetFileName, &h.TargetProcessName, &h.TargetRegistryKey,
                                             &h.ChecksumAddress, &h.TimeStamp};
    for (const std::string& line : file.DataLineTable) {
        if (line == kSentinel) break;
        texts.push_back(&line);
    }
    return texts;
}

// Windows ends a name at a NUL: a file, process, key or value name holding one
// would reach something else than the file says, so the file is refused.
bool NoTextHoldsNul(LoadContext& ctx, const CodeFile& file) {
    for (const std::string* text : TextsGoingOut(file)) {
        if (text->find('\0') == std::string::npos) continue;
        std::string shown;
        for (char c : *text) shown += c == '\0' ? std::string("[NUL]") : std::string(1, c);
        ctx.dialogs.MessageBox(ctx.owner, LoadStr(1229) + "\r\n" + shown, LoadStr(1220), ui::Icon::Exclamation);
        return false;
    }
    return true;
}

// Names and data cross to files, processes and the registry in Shift-JIS. A
// code file read as UTF-8 (or one with broken bytes) can hold characters that
// have no such form; the file is refused here, naming the first such text,
// rather than writing something else than it says.
bool AllTextFitsShiftJis(LoadContext& ctx, const CodeFile& file) {
    std::string ansi;
    for (const std::string* text : TextsGoingOut(file)) {
        if (platform::Utf8ToAnsi(*text, ansi)) continue;
        ctx.dialogs.MessageBox(ctx.owner, LoadStr(1227) + "\r\n" + *text, LoadStr(1220), ui::Icon::Exclamation);
        return false;
    }
    return true;
}

bool RunInterpreter(LoadContext& ctx, const CodeLines& lines, CodeFile& file) {
    const Recognition& r = file.recognised;
    switch (r.format) {
    case Format::Tagged: return TaggedFormatLoad(ctx, lines, file, r.kind);
    case Format::CodeText: return CodeTextFormatLoad(ctx, lines, file, r.kind);
    case Format::DataTag: return DataTagFormatLoad(ctx, lines, file);
    case Format::Title: return TitleFormatLoad(ctx, lines, file);
    case Format::None: break;
    }
    ctx.dialogs.MessageBox(ctx.owner, LoadStr(2200), LoadStr(2201), ui::Icon::Exclamation);
    return false;
}

}  // namespace

bool Interpret(LoadContext& ctx, const CodeLines& lines, CodeFile& file) {
    file.recognised = Recognise(lines);
    return RunInterpreter(ctx, lines, file) && NoTextHoldsNul(ctx, file) && AllTextFitsShiftJis(ctx, file);
}

Loaded CodeFileLoad(LoadContext& ctx, platform::Files& files, const std::string& path) {
    Loaded loaded;
    try {
        try {
            loaded.CodeLineTable = CodeFileRead(files, path);
        } catch (const KeldoError& e) {
            // A folder, a special file or one the user may not read: say which.
            if (e.Number() != kErrPathAccess) throw;
            ctx.dialogs.MessageBox(ctx.owner, LoadStr(1201) + "\r\n" + path, LoadStr(1205), ui::Icon::Exclamation);
            return loaded;
        }
        loaded.accepted = Interpret(ctx, loaded.CodeLineTable, loaded.file);
    } catch (const KeldoError& e) {
        ShowRunTimeError(ctx.dialogs, ctx.owner, e.Number(), false);
        loaded.accepted = false;
    }
    return loaded;
}

}  // namespace keldo::DclKeldo
