// Reading a code file into its line table, recognising its format, and the
// open action's steps after the dialog.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "engine/MemoryAddress.h"
#include "engine/Registry.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "resources/Strings.h"
#include "ui/Controls.h"
#include "ui/Messages.h"

namespace keldo::DclKeldo {

namespace {
// A code file is a few kilobytes; a file far beyond that is not read into memory.
constexpr std::size_t kMaxCodeFileBytes = 16u << 20;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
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
    std::size_t filled = 0;  // the slots up to the last one that holds something
    for (const std::string& slot : DataLineTable) {
        if (slot == kSentinel) return lines;
        lines.push_back(slot);
        if (!slot.empty()) filled = lines.size();
    }
    // No end mark (a file the interpreter refused half way): the empty slots
    // after the last line are no lines of the file.
    lines.resize(filled);
    return lines;
}

bool IsSignificantLine(std::string_view line) {
    if (line.empty()) return false;
    switch (line.front()) {
    case '@': {
        // "@" begins a comment, but "@(" also begins the address of a
        // relative operand: a line that reads whole as a data line of a game's
        // memory is one. Any other line after "@" stays a comment, so a
        // comment of an older file is never taken for data.
        if (line.size() < 2 || line[1] != '(') return false;
        try {
            (void)EditEngine::MemoryLineRead(line);
            return true;
        } catch (const KeldoError&) {
            return false;
        }
    }
    case '\'': case ';': case '*': case '>': return false;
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

namespace {

// Splits text that arrives in pieces into lines, as ForEachSignificantLine
// does for a whole text, and hands each significant line to take with its
// number in the file (from 1; CR LF ends one line, a lone CR or LF one each).
// A line cut between two pieces is held only for as long as it may be
// significant; take may move from the held string it is given.
class LineSplitter {
public:
    using Take = std::function<void(std::string_view line, std::string* held, std::size_t number)>;
    explicit LineSplitter(Take take) : m_take(std::move(take)) {}

    void Feed(std::string_view text) {
        // CR LF ends a line and then an empty one, which never counts: every
        // CR and every LF can end a line, wherever the pieces are cut.
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (static_cast<unsigned char>(c) > '\r' || (c != '\r' && c != '\n')) continue;
            // The LF of a CR LF ends an empty line that is no line of the file.
            const bool pairedLf = c == '\n' && m_afterCr && i == start;
            EndLine(text.substr(start, i - start));
            if (!pairedLf) ++m_number;
            m_afterCr = c == '\r';
            start = i + 1;
        }
        Hold(text.substr(start));
    }

    // The end of the text: a last line without a line end counts too.
    void Finish() { EndLine({}); }

private:
    void EndLine(std::string_view rest) {
        if (m_dropping) {
            m_dropping = false;
        } else if (!m_line.empty()) {
            m_line.append(rest);
            if (IsSignificantLine(m_line)) m_take(m_line, &m_line, m_number);
        } else if (IsSignificantLine(rest)) {
            m_take(rest, nullptr, m_number);
        }
        m_line.clear();
    }

    void Hold(std::string_view part) {
        if (part.empty()) return;
        m_afterCr = false;
        if (m_dropping) return;
        m_line.append(part);
        // Whether a line counts is settled by its first two characters: a long
        // comment line is not kept while the rest of it arrives.
        if (m_line.size() >= 2 && !IsSignificantLine(m_line)) {
            m_dropping = true;
            m_line.clear();
        }
    }

    Take m_take;
    std::string m_line;       // the start of the current line, from earlier pieces
    bool m_dropping = false;  // the current line is known not to count
    std::size_t m_number = 1;  // the current line's number in the file
    bool m_afterCr = false;    // the last character was a CR that ended a line
};

// Whether bytes that arrive in pieces are well-formed UTF-8 as a whole, and
// whether any is outside ASCII.
class Utf8Check {
public:
    // False as soon as the bytes are known not to be UTF-8.
    bool Feed(std::string_view piece) {
        if (!m_valid) return false;
        if (!m_nonAscii) m_nonAscii = utf8::HasNonAscii(piece);
        if (!m_waiting.empty()) {
            // Complete the sequence the last piece ended in.
            const std::size_t want = utf8::LeadLength(static_cast<unsigned char>(m_waiting[0])) - m_waiting.size();
            const std::size_t got = std::min(want, piece.size());
            m_waiting.append(piece.substr(0, got));
            piece.remove_prefix(got);
            if (got < want) return true;
            m_valid = utf8::IsValid(m_waiting);
            m_waiting.clear();
            if (!m_valid) return false;
        }
        // A sequence begun in the last three bytes and running past the end
        // waits for the next piece.
        std::size_t cut = piece.size();
        for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
            const auto c = static_cast<unsigned char>(piece[piece.size() - back]);
            if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
            if (utf8::LeadLength(c) > back) cut = piece.size() - back;
            break;
        }
        m_valid = utf8::IsValid(piece.substr(0, cut));
        m_waiting.assign(piece.substr(cut));
        return m_valid;
    }

    // True when the whole text was UTF-8 with something beyond ASCII.
    bool Utf8WithNonAscii() const { return m_valid && m_waiting.empty() && m_nonAscii; }

private:
    bool m_valid = true;
    bool m_nonAscii = false;
    std::string m_waiting;  // an unfinished sequence at the end of the last piece
};

enum class Encoding { Utf8WithBom, Utf8, Ansi };

// How DecodeCodeFile would read the file, found without holding it: a look
// at its start for the BOM, then reading on only while it may be UTF-8.
Encoding EncodingOf(platform::Files& files, const std::string& path) {
    std::string head;
    bool bom = false;
    Utf8Check check;
    files.ReadFileInPieces(path, kMaxCodeFileBytes, [&](std::string_view piece) {
        if (head.size() < 3) {
            head.append(piece.substr(0, 3 - head.size()));
            bom = head == "\xEF\xBB\xBF";
            if (bom) return false;
        }
        return check.Feed(piece);
    });
    if (bom) return Encoding::Utf8WithBom;
    return check.Utf8WithNonAscii() ? Encoding::Utf8 : Encoding::Ansi;
}

}  // namespace

void ForEachSignificantLine(std::string_view text, const std::function<void(std::string_view)>& take) {
    // Lines are looked at where they stand: a file of millions of empty or
    // comment lines costs no memory beyond its text.
    LineSplitter lines([&take](std::string_view line, std::string*, std::size_t) { take(line); });
    lines.Feed(text);
    lines.Finish();
}

CodeLines CodeFileRead(platform::Files& files, const std::string& path, std::vector<LineWithBadBytes>* badBytes) {
    // The file is read twice in pieces, never whole: once to learn how it is
    // encoded (for a Shift-JIS file the first non-ASCII bytes tell), then to
    // convert it piece by piece, splitting the text into lines as it comes
    // and keeping only the lines that count.
    const Encoding encoding = EncodingOf(files, path);
    CodeLines lines;
    std::size_t count = 0;
    LineSplitter splitter([&](std::string_view line, std::string* held, std::size_t number) {
        if (count > kCodeLineSlots - 1) throw KeldoError(kErrSubscript, "more than 128 significant lines");
        // Bytes that are not Shift-JIS came out of the decoder as U+FFFD, a
        // character no Shift-JIS text holds.
        if (badBytes && encoding == Encoding::Ansi && line.find(kReplacement) != std::string_view::npos)
            badBytes->push_back({number, std::string(line)});
        lines[count++] = held ? std::move(*held) : std::string(line);
    });
    if (encoding == Encoding::Ansi) {
        platform::AnsiDecoder decoder;
        files.ReadFileInPieces(path, kMaxCodeFileBytes, [&](std::string_view piece) {
            splitter.Feed(decoder.Decode(piece));
            return true;
        });
        splitter.Feed(decoder.Finish());
    } else {
        std::size_t bom = encoding == Encoding::Utf8WithBom ? 3 : 0;
        files.ReadFileInPieces(path, kMaxCodeFileBytes, [&](std::string_view piece) {
            const std::size_t skip = std::min(bom, piece.size());
            bom -= skip;
            splitter.Feed(piece.substr(skip));
            return true;
        });
    }
    splitter.Finish();
    if (count > kCodeLineSlots - 1) throw KeldoError(kErrSubscript, "no slot for the end mark");
    lines[count] = kSentinel;
    // Text read as UTF-8 is passed on only as valid UTF-8 (the file may also
    // have changed since its encoding was looked at). Line ends are ASCII, so
    // line by line this is what the whole text would give.
    if (encoding != Encoding::Ansi)
        for (std::size_t i = 0; i < count; ++i)
            if (!utf8::IsValid(lines[i])) lines[i] = utf8::ToValid(lines[i]);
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
bool AllTextFitsShiftJis(LoadContext& ctx, const CodeFile& file, const std::vector<LineWithBadBytes>& badBytes) {
    std::string ansi;
    for (const std::string* text : TextsGoingOut(file)) {
        if (platform::Utf8ToAnsi(*text, ansi)) continue;
        // Bytes of a Shift-JIS file that are not Shift-JIS: the line that
        // holds them (the text came from it, cleaned), else the first such line.
        if (!badBytes.empty() && text->find(kReplacement) != std::string::npos) {
            const LineWithBadBytes* line = &badBytes.front();
            for (const LineWithBadBytes& l : badBytes)
                if (l.text.find(*text) != std::string::npos) {
                    line = &l;
                    break;
                }
            ctx.dialogs.MessageBox(ctx.owner, LoadStr(1254) + "\r\n" + std::to_string(line->number) + LoadStr(1255) + line->text,
                                   LoadStr(1220), ui::Icon::Exclamation);
            return false;
        }
        ctx.dialogs.MessageBox(ctx.owner, LoadStr(1227) + "\r\n" + *text, LoadStr(1220), ui::Icon::Exclamation);
        return false;
    }
    return true;
}

// A code file names its registry key, and the registry window shows only the
// key: a key outside the games' own data (one from which Windows starts
// programs, a file type's command, Wine's DLL overrides, ...) would let a
// shared code file make the user's system run something. Such a key is
// refused here, so nothing of the file is ever written.
bool KeyIsGameData(LoadContext& ctx, const CodeFile& file) {
    if (file.recognised.kind != kTargetRegistry) return true;
    const std::string refusal = EditEngine::RegistryKeyRefusalText(file.CodeHeader.TargetRegistryKey);
    if (refusal.empty()) return true;
    ctx.dialogs.MessageBox(ctx.owner, refusal, LoadStr(1220), ui::Icon::Exclamation);
    return false;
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

bool Interpret(LoadContext& ctx, const CodeLines& lines, CodeFile& file, const std::vector<LineWithBadBytes>& badBytes) {
    file.recognised = Recognise(lines);
    return RunInterpreter(ctx, lines, file) && NoTextHoldsNul(ctx, file) && AllTextFitsShiftJis(ctx, file, badBytes) &&
           KeyIsGameData(ctx, file);
}

Loaded CodeFileLoad(LoadContext& ctx, platform::Files& files, const std::string& path) {
    Loaded loaded;
    try {
        try {
            loaded.CodeLineTable = CodeFileRead(files, path, &loaded.badBytes);
        } catch (const KeldoError& e) {
            std::string text;
            switch (e.Number()) {
            // A folder, a special file or one the user may not read: say which.
            case kErrPathAccess: text = LoadStr(1201) + "\r\n" + path; break;
            // Far larger than any code file, or more lines than one can hold: say the limit.
            case kErrOutOfMemory: text = LoadStr(1250) + std::to_string(kMaxCodeFileBytes >> 20) + LoadStr(1251); break;
            case kErrSubscript: text = LoadStr(1252) + std::to_string(kCodeLineSlots - 1) + LoadStr(1253); break;
            default: throw;
            }
            ctx.dialogs.MessageBox(ctx.owner, text, e.Number() == kErrPathAccess ? LoadStr(1205) : LoadStr(1220),
                                   ui::Icon::Exclamation);
            return loaded;
        }
        loaded.accepted = Interpret(ctx, loaded.CodeLineTable, loaded.file, loaded.badBytes);
    } catch (const KeldoError& e) {
        ShowRunTimeError(ctx.dialogs, ctx.owner, e.Number(), false);
        loaded.accepted = false;
    }
    return loaded;
}

}  // namespace keldo::DclKeldo
