// The shared tables, reading a code file into the line table, and recognising its format.
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "platform/Os.h"
#include "resources/Strings.h"
#include "ui/Controls.h"

namespace keldo::DclKeldo {

std::array<std::string, kCodeLineSlots> CodeLineTable;
std::int32_t CodeLinePos = 0;
std::array<std::string, kDataLineSlots> DataLineTable;
std::int16_t DataLinePos = 0;
CodeHeaderValues CodeHeader;
std::string HostOsName = "OtherOS";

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

void CodeLineTableClear() {
    for (auto& slot : CodeLineTable) slot.clear();
    CodeLinePos = 0;
}

void DataLineTableClear() {
    for (auto& slot : DataLineTable) slot.clear();
    DataLinePos = 0;
}

std::vector<std::string> DataLinesOfTable() {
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
    return platform::Sys().AnsiToUtf8(bytes);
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

void CodeFileRead(const std::string& path) {
    const std::string text = DecodeCodeFile(platform::Sys().ReadFileBytes(path, kMaxCodeFileBytes));
    ForEachSignificantLine(text, [](std::string_view line) {
        if (CodeLinePos > kCodeLineSlots - 1) throw KeldoError(kErrSubscript, "more than 128 significant lines");
        CodeLineTable[static_cast<std::size_t>(CodeLinePos++)] = line;
    });
    if (CodeLinePos > kCodeLineSlots - 1) throw KeldoError(kErrSubscript, "no slot for the end mark");
    CodeLineTable[static_cast<std::size_t>(CodeLinePos)] = kSentinel;
    CodeLinePos = 0;
}

Recognition Recognise() {
    const std::string first = utf8::Upper(CodeLineTable[0]);
    if (first == "#KELDO_FILE:") {
        CodeLinePos = 1;
        const std::string second = utf8::Upper(CodeLineTable[1]);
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
std::vector<const std::string*> TextsGoingOut() {
    std::vector<const std::string*> texts = {&CodeHeader.TargetFileName, &CodeHeader.TargetProcessName,
                                             &CodeHeader.TargetRegistryKey, &CodeHeader.ChecksumAddress,
                                             &CodeHeader.TimeStamp};
    for (const std::string& line : DataLineTable) {
        if (line == kSentinel) break;
        texts.push_back(&line);
    }
    return texts;
}

// Windows ends a name at a NUL: a file, process, key or value name holding one
// would reach something else than the file says, so the file is refused.
bool NoTextHoldsNul(LoadContext& ctx) {
    for (const std::string* text : TextsGoingOut()) {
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
bool AllTextFitsShiftJis(LoadContext& ctx) {
    std::string ansi;
    for (const std::string* text : TextsGoingOut()) {
        if (platform::Sys().Utf8ToAnsi(*text, ansi)) continue;
        ctx.dialogs.MessageBox(ctx.owner, LoadStr(1227) + "\r\n" + *text, LoadStr(1220), ui::Icon::Exclamation);
        return false;
    }
    return true;
}

bool RunInterpreter(LoadContext& ctx, const Recognition& r) {
    switch (r.format) {
    case Format::Tagged: return TaggedFormatLoad(ctx, r.kind);
    case Format::CodeText: return CodeTextFormatLoad(ctx, r.kind);
    case Format::DataTag: return DataTagFormatLoad(ctx);
    case Format::Title: return TitleFormatLoad(ctx);
    case Format::None: break;
    }
    ctx.dialogs.MessageBox(ctx.owner, LoadStr(2200), LoadStr(2201), ui::Icon::Exclamation);
    return false;
}

}  // namespace

bool Interpret(LoadContext& ctx, const Recognition& r) {
    return RunInterpreter(ctx, r) && NoTextHoldsNul(ctx) && AllTextFitsShiftJis(ctx);
}

}  // namespace keldo::DclKeldo
