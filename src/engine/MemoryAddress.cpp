#include "engine/MemoryAddress.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "base/Hex.h"
#include "engine/EditEngine.h"

namespace keldo::EditEngine {
namespace {

// Hexadecimal digits to a value of up to 64 bits: 13 for no digit or another
// character, 6 past 64 bits (leading zeros do not count).
std::uint64_t HexRead(std::string_view digits) {
    if (digits.empty()) throw KeldoError(kErrTypeMismatch, "empty address");
    std::uint64_t v = 0;
    for (char c : digits) {
        const int d = hex::DigitValue(c);
        if (d < 0) throw KeldoError(kErrTypeMismatch, "address is not hexadecimal");
        if (v >> 60) throw KeldoError(kErrOverflow, "address past 64 bits");
        v = (v << 4) | static_cast<unsigned>(d);
    }
    return v;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
    if (a > ~0ull - b) throw KeldoError(kErrOverflow, "address past 64 bits");
    return a + b;
}

// A module's name written without quotes: no space and none of the marks of an address.
bool PlainNameCharacter(char c) {
    return c != ' ' && c != '\t' && c != '"' && c != '[' && c != ']' && c != '+';
}

// The same inside "@(...)", where ")" closes the term.
bool PlainNameInRelative(char c) { return PlainNameCharacter(c) && c != ')'; }

// A module's name inside a signature's braces, without quotes.
bool PlainSignatureModuleCharacter(char c) { return c != '"' && c != ':' && c != '}'; }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The inside of a signature's braces: [ module ":" ] pattern.
void SignatureRead(std::string_view body, MemoryAddress& a) {
    a.base = MemoryAddress::Base::Signature;
    std::string_view rest = body;
    const std::string_view lead = Trimmed(body);
    if (!lead.empty() && lead.front() == '"') {
        const std::size_t close = lead.find('"', 1);
        if (close == std::string_view::npos || close == 1) throw KeldoError(kErrTypeMismatch, "no module name");
        a.module = std::string(lead.substr(1, close - 1));
        rest = Trimmed(lead.substr(close + 1));
        if (rest.empty() || rest.front() != ':') throw KeldoError(kErrTypeMismatch, "no ':' after the module");
        rest.remove_prefix(1);
    } else if (const std::size_t colon = body.find(':'); colon != std::string_view::npos) {
        const std::string_view name = Trimmed(body.substr(0, colon));
        if (name.empty() || !std::all_of(name.begin(), name.end(), PlainSignatureModuleCharacter))
            throw KeldoError(kErrTypeMismatch, "no module name");
        a.module = std::string(name);
        rest = body.substr(colon + 1);
    }
    bool fixed = false;
    for (std::size_t i = 0; i < rest.size();) {
        if (rest[i] == ' ' || rest[i] == '\t') {
            ++i;
            continue;
        }
        if (i + 1 >= rest.size()) throw KeldoError(kErrTypeMismatch, "half a byte in the pattern");
        if (rest[i] == '?' && rest[i + 1] == '?') {
            a.pattern.push_back(-1);
        } else {
            const int hi = hex::DigitValue(rest[i]), lo = hex::DigitValue(rest[i + 1]);
            if (hi < 0 || lo < 0) throw KeldoError(kErrTypeMismatch, "not a byte of a pattern");
            a.pattern.push_back(hi * 16 + lo);
            fixed = true;
        }
        i += 2;
    }
    // A pattern of nothing but "??" matches everywhere: it finds nothing.
    if (!fixed) throw KeldoError(kErrTypeMismatch, "no byte to search for");
}

// Where the closing brace of the signature that opens at pos lies (quotes
// inside it kept whole); npos when there is none.
std::size_t SignatureClose(std::string_view text, std::size_t pos) {
    bool quoted = false;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        else if (!quoted && text[i] == '}') return i;
    }
    return std::string_view::npos;
}

std::string HexText(std::uint64_t v) { return hex::Number(v); }

}  // namespace

MemoryAddress MemoryAddressRead(std::string_view text) {
    MemoryAddress a;
    std::size_t pos = 0;
    // Every pair of brackets opens at the front: "[", "@(" ... term ... ")", "]".
    std::string opened;  // the outermost first
    for (;;) {
        if (pos < text.size() && text[pos] == '[') {
            opened += '[';
            ++pos;
        } else if (text.substr(pos, 2) == "@(") {
            opened += '@';
            pos += 2;
        } else {
            break;
        }
    }
    const std::size_t levels = opened.size();
    // The innermost term.
    if (pos < text.size() && text[pos] == '"') {
        const std::size_t close = text.find('"', pos + 1);
        if (close == std::string_view::npos || close == pos + 1) throw KeldoError(kErrTypeMismatch, "no module name");
        a.base = MemoryAddress::Base::Module;
        a.module = std::string(text.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    } else if (pos < text.size() && text[pos] == '{') {
        const std::size_t close = SignatureClose(text, pos);
        if (close == std::string_view::npos) throw KeldoError(kErrTypeMismatch, "no closing brace");
        SignatureRead(text.substr(pos + 1, close - pos - 1), a);
        pos = close + 1;
    } else {
        const std::size_t from = pos;
        const bool relative = levels > 0 && opened.back() == '@';
        while (pos < text.size() && (relative ? PlainNameInRelative(text[pos]) : PlainNameCharacter(text[pos]))) ++pos;
        const std::string_view term = text.substr(from, pos - from);
        if (term.find('.') != std::string_view::npos) {
            a.base = MemoryAddress::Base::Module;
            a.module = std::string(term);
        } else {
            a.number = HexRead(term);
        }
    }
    a.offsets.assign(levels + 1, 0);
    a.reads.assign(opened.rbegin(), opened.rend());
    for (std::size_t level = 0;; ++level) {
        while (pos < text.size() && text[pos] == '+') {
            const std::size_t from = ++pos;
            while (pos < text.size() && hex::DigitValue(text[pos]) >= 0) ++pos;
            a.offsets[level] = Add(a.offsets[level], HexRead(text.substr(from, pos - from)));
        }
        if (level == levels) break;
        const char close = a.reads[level] == '@' ? ')' : ']';
        if (pos >= text.size() || text[pos] != close) throw KeldoError(kErrTypeMismatch, "no closing bracket");
        ++pos;
    }
    if (pos != text.size()) throw KeldoError(kErrTypeMismatch, "not an address");
    // A fixed address is one number; it has to fit 64 bits as a whole.
    if (a.Fixed()) {
        a.number = Add(a.number, a.offsets[0]);
        a.offsets[0] = 0;
    }
    return a;
}

bool UnquotedDashModule(std::string_view line) {
    std::size_t pos = 0;
    for (;;) {
        if (pos < line.size() && line[pos] == '[') ++pos;
        else if (line.substr(pos, 2) == "@(") pos += 2;
        else break;
    }
    const std::size_t from = pos;
    while (pos < line.size() && line.find_first_of(" \t\"[]()+>{}", pos) != pos) ++pos;
    const std::string_view term = line.substr(from, pos - from);
    const std::size_t dash = term.find('-');
    // A name is followed by its offset or the end of its brackets; an address
    // that is no number ("10G0-00") runs into its value instead.
    if (dash == std::string_view::npos || dash == 0 || pos >= line.size() || line[pos] == ' ' || line[pos] == '\t')
        return false;
    const std::string_view before = term.substr(0, dash);
    const bool number = std::all_of(before.begin(), before.end(), [](char c) { return hex::DigitValue(c) >= 0; });
    return !number || term.find('.') != std::string_view::npos;
}

std::string MemoryAddressText(const MemoryAddress& a) {
    std::string s;
    for (std::size_t level = a.PointerLevels(); level-- > 0;) s += a.reads.size() > level && a.reads[level] == '@' ? "@(" : "[";
    const bool relative = !a.reads.empty() && a.reads.front() == '@';
    if (a.base == MemoryAddress::Base::Module) {
        const bool plain = a.module.find('.') != std::string::npos &&
                           std::all_of(a.module.begin(), a.module.end(), relative ? PlainNameInRelative : PlainNameCharacter) &&
                           a.module.find_first_of("->{}@(") == std::string::npos;
        // Appended piece by piece: GCC 12 at -O3 takes `"+" + temporary` for
        // an overlapping copy (-Wrestrict) and the Windows build stops there.
        if (!plain) s += '"';
        s += a.module;
        if (!plain) s += '"';
    } else if (a.base == MemoryAddress::Base::Signature) {
        s += '{';
        if (!a.module.empty()) {
            const bool plain = std::all_of(a.module.begin(), a.module.end(), PlainSignatureModuleCharacter) &&
                               Trimmed(a.module) == a.module;
            if (!plain) s += '"';
            s += a.module;
            if (!plain) s += '"';
            s += ": ";
        }
        for (std::size_t i = 0; i < a.pattern.size(); ++i) {
            if (i > 0) s += ' ';
            if (a.pattern[i] < 0) {
                s += "??";
            } else {
                s += hex::Number(static_cast<std::uint64_t>(a.pattern[i]), 2);
            }
        }
        s += '}';
    } else {
        s += HexText(a.number);
    }
    for (std::size_t level = 0; level < a.offsets.size(); ++level) {
        if (level > 0) s += a.reads[level - 1] == '@' ? ')' : ']';
        if (a.offsets[level] != 0) {
            s += '+';
            s += HexText(a.offsets[level]);
        }
    }
    return s;
}

std::size_t MemoryLine::PointerLevels() const { return std::max(start.PointerLevels(), end.PointerLevels()); }

MemoryLine MemoryLineRead(std::string_view line) {
    // The marks count only outside brackets, braces and quotes.
    std::size_t p = std::string_view::npos, g = std::string_view::npos;
    std::string open;  // the brackets open here: '[' or '@' for "@("
    bool quoted = false;
    for (std::size_t i = 0; i < line.size() && p == std::string_view::npos; ++i) {
        const char c = line[i];
        const std::size_t depth = open.size();
        if (quoted) {
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            // A signature's bytes and module name are its own; unclosed, the
            // rest of the line is.
            const std::size_t close = SignatureClose(line, i);
            i = close == std::string_view::npos ? line.size() : close;
        } else if (c == '[') {
            open += '[';
        } else if (c == '@' && i + 1 < line.size() && line[i + 1] == '(') {
            open += '@';
            ++i;
        } else if (c == ']') {
            if (!open.empty() && open.back() == '[') open.pop_back();
        } else if (c == ')') {
            if (!open.empty() && open.back() == '@') open.pop_back();
        } else if (depth == 0 && c == '-') {
            p = i;
        } else if (depth == 0 && c == '>' && g == std::string_view::npos) {
            g = i;
        }
    }
    if (p == std::string_view::npos) {
        if (line.find('-') == std::string_view::npos) throw KeldoError(kErrInvalidArgument, "data line without '-'");
        // Its only "-" is inside an unclosed bracket or quote.
        throw KeldoError(kErrTypeMismatch, "no address before the value mark");
    }
    if (g == std::string_view::npos && line.find('>', p) != std::string_view::npos)
        throw KeldoError(kErrInvalidArgument, "'>' after the value mark");
    MemoryLine m;
    if (g != std::string_view::npos) {
        m.start = MemoryAddressRead(line.substr(0, g));
        m.end = MemoryAddressRead(line.substr(g + 1, p - g - 1));
        m.range = true;
    } else {
        m.start = m.end = MemoryAddressRead(line.substr(0, p));
    }
    m.value = ValueBytesRead(line.substr(p + 1));
    return m;
}

WritePlan WritePlanOf(const MemoryLine& line) {
    WritePlan plan;
    plan.start = line.start.number;
    plan.value = line.value;
    plan.length = WriteLength(line.start.number, line.end.number, line.value.size());
    return plan;
}

bool ModuleNameMatches(const platform::ProcessModule& module, std::string_view name) {
    return utf8::Upper(platform::ProcessFileName(module.path)) == utf8::Upper(name);
}

void RangesReadEach(platform::ProcessMemory& process, const std::vector<platform::MemoryReadRange>& ranges,
                    std::vector<long>& errors) {
    errors.assign(ranges.size(), 0);
    std::vector<platform::MemoryReadRange> rest;
    for (std::size_t from = 0; from < ranges.size();) {
        if (from > 0) rest.assign(ranges.begin() + static_cast<std::ptrdiff_t>(from), ranges.end());
        const std::vector<platform::MemoryReadRange>& batch = from > 0 ? rest : ranges;
        try {
            process.ReadRanges(batch);
            return;
        } catch (const platform::MemoryRangeError& e) {
            const std::size_t failed = std::min(e.Range(), batch.size() - 1);
            // A range's error is the system's code; one without a code still failed.
            errors[from + failed] = e.SystemCode() != 0 ? e.SystemCode() : e.Number();
            from += failed + 1;
        }
    }
}

void RangesReadNear(platform::ProcessMemory& process, const std::vector<platform::MemoryReadRange>& ranges,
                    std::vector<long>& errors) {
    // Ranges that lie close together are read as one span, the gap with
    // them: a gap shorter than a page lies in the pages of the ranges around
    // it, so it can be read when they can. A system that reads range by range
    // (Windows) then makes one call for a block of lines or pointers instead
    // of one each. Where a span cannot be read, its ranges are read one by one.
    constexpr std::uint64_t kGapBytes = 256, kSpanBytes = 64 * 1024;
    struct Span {
        std::uint64_t address;
        std::size_t count;
        std::size_t first, last;  // its ranges, in address order
        std::size_t at;           // where its bytes lie in the buffer
    };
    std::vector<std::size_t> order(ranges.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranges[a].address < ranges[b].address; });
    std::vector<Span> spans;
    for (std::size_t o = 0; o < order.size(); ++o) {
        const platform::MemoryReadRange& r = ranges[order[o]];
        if (!spans.empty()) {
            Span& last = spans.back();
            const std::uint64_t end = last.address + last.count;
            if (r.address >= end && r.address - end <= kGapBytes && r.count <= kSpanBytes &&
                (r.address - last.address) + r.count <= kSpanBytes) {
                last.count = (r.address - last.address) + r.count;
                last.last = o;
                continue;
            }
        }
        spans.push_back({r.address, r.count, o, o, 0});
    }
    if (spans.size() == ranges.size()) return RangesReadEach(process, ranges, errors);
    std::size_t total = 0;
    for (Span& sp : spans) {
        sp.at = total;
        total += sp.count;
    }
    std::vector<std::uint8_t> buffer(total);
    std::vector<platform::MemoryReadRange> spanRanges;
    for (const Span& sp : spans) spanRanges.push_back({sp.address, buffer.data() + sp.at, sp.count});
    std::vector<long> spanErrors;
    RangesReadEach(process, spanRanges, spanErrors);
    errors.assign(ranges.size(), 0);
    std::vector<platform::MemoryReadRange> single;
    std::vector<std::size_t> singleIndex;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const Span& sp = spans[k];
        for (std::size_t o = sp.first; o <= sp.last; ++o) {
            const platform::MemoryReadRange& r = ranges[order[o]];
            if (spanErrors[k] == 0) {
                std::copy_n(buffer.data() + sp.at + (r.address - sp.address), r.count, r.bytes);
            } else {
                single.push_back(r);
                singleIndex.push_back(order[o]);
            }
        }
    }
    if (single.empty()) return;
    std::vector<long> singleErrors;
    RangesReadEach(process, single, singleErrors);
    for (std::size_t k = 0; k < single.size(); ++k) errors[singleIndex[k]] = singleErrors[k];
}

std::vector<std::uint64_t> PatternFind(const std::vector<int>& pattern, const std::uint8_t* bytes, std::size_t count,
                                       std::uint64_t from, std::size_t limit) {
    std::vector<std::uint64_t> found;
    const std::size_t n = pattern.size();
    if (n == 0 || count < n || limit == 0) return found;
    // One fixed byte of the pattern is looked for with memchr (which the C
    // library runs over many bytes at a time); each place it is found is then
    // checked against the whole pattern. The byte is the one least likely to
    // be common in a program's image: not zero, not FF, not a byte x86-64
    // code is full of (REX.W, MOV, INT3 padding, ...), else the first fixed one.
    static constexpr std::uint8_t kCommon[] = {0x00, 0xFF, 0x48, 0x8B, 0x89, 0x0F, 0xCC, 0x90, 0x83, 0x4C,
                                               0x24, 0x44, 0x8D, 0xE8, 0x01, 0xC3, 0x85, 0xC0, 0x49, 0x41};
    auto commonness = [](int b) {
        const auto* at = std::find(std::begin(kCommon), std::end(kCommon), static_cast<std::uint8_t>(b));
        return at == std::end(kCommon) ? 0 : static_cast<int>(std::end(kCommon) - at);
    };
    std::size_t key = n;
    for (std::size_t i = 0; i < n; ++i)
        if (pattern[i] >= 0 && (key == n || commonness(pattern[i]) < commonness(pattern[key]))) key = i;
    auto matches = [&](std::size_t at) {
        for (std::size_t i = 0; i < n; ++i)
            if (pattern[i] >= 0 && bytes[at + i] != static_cast<std::uint8_t>(pattern[i])) return false;
        return true;
    };
    if (key == n) {
        for (std::size_t at = 0; at + n <= count && found.size() < limit; ++at) found.push_back(from + at);
        return found;
    }
    const int wanted = pattern[key];
    // The key byte can lie only where the whole pattern fits around it.
    const std::uint8_t* at = bytes + key;
    const std::uint8_t* const last = bytes + (count - n) + key + 1;
    while (at < last && found.size() < limit) {
        const void* hit = std::memchr(at, wanted, static_cast<std::size_t>(last - at));
        if (!hit) break;
        const auto* h = static_cast<const std::uint8_t*>(hit);
        const std::size_t place = static_cast<std::size_t>(h - bytes) - key;
        if (matches(place)) found.push_back(from + place);
        at = h + 1;
    }
    return found;
}

std::vector<std::uint64_t> ImageSearch(platform::ProcessMemory& process, std::uint64_t base, std::uint64_t size,
                                       const std::vector<int>& pattern, std::size_t limit) {
    std::vector<std::uint64_t> found;
    if (pattern.empty() || size < pattern.size()) return found;
    // Large pieces, each reaching pattern.size() - 1 bytes into the next so a
    // match across their border is seen (once: in the piece it starts in).
    constexpr std::uint64_t kPiece = 4u << 20, kPage = 4096;
    const std::uint64_t overlap = pattern.size() - 1;
    std::vector<std::uint8_t> buffer;
    std::vector<platform::MemoryReadRange> pages;
    std::vector<long> errors;
    auto keep = [&](const std::vector<std::uint64_t>& places, std::uint64_t pieceEnd) {
        for (const std::uint64_t place : places)
            if (place < pieceEnd && found.size() < limit) found.push_back(place);
    };
    for (std::uint64_t offset = 0; offset < size && found.size() < limit; offset += kPiece) {
        const std::uint64_t count = std::min(kPiece + overlap, size - offset);
        if (count < pattern.size()) break;
        buffer.resize(static_cast<std::size_t>(count));
        const std::uint64_t at = base + offset;
        const std::uint64_t pieceEnd = at + std::min(kPiece, size - offset);
        try {
            process.ReadRanges({{at, buffer.data(), buffer.size()}});
            keep(PatternFind(pattern, buffer.data(), buffer.size(), at, limit), pieceEnd);
            continue;
        } catch (const KeldoError&) {
        }
        // A piece with pages that cannot be read (a gap between the image's
        // sections, a guard page): its readable runs of pages searched apart.
        pages.clear();
        for (std::uint64_t page = 0; page < count; page += kPage)
            pages.push_back({at + page, buffer.data() + page, static_cast<std::size_t>(std::min(kPage, count - page))});
        RangesReadEach(process, pages, errors);
        for (std::size_t k = 0; k < pages.size();) {
            if (errors[k] != 0) {
                ++k;
                continue;
            }
            std::size_t end = k;
            std::size_t bytes = 0;
            while (end < pages.size() && errors[end] == 0) bytes += pages[end++].count;
            keep(PatternFind(pattern, pages[k].bytes, bytes, pages[k].address, limit), pieceEnd);
            k = end;
        }
    }
    return found;
}

namespace {

// One address being resolved: which line, START or END, and where it stands.
struct Pending {
    const MemoryAddress* address;
    std::size_t line;
    int which;  // 0 START, 1 END
    std::uint64_t value = 0;
    bool failed = false;
};

// The first bytes at a module's base (its file's mark, "MZ" or "\x7F" "ELF"):
// what the cheap check of a kept module list compares.
constexpr std::size_t kHeadBytes = 4;

// The size of the image at base: a PE image's own SizeOfImage where its
// header says one, else what the system listed.
std::uint64_t ImageSize(platform::ProcessMemory& process, const platform::ProcessModule& module) {
    std::uint8_t dos[64];
    std::uint8_t nt[4 + 20 + 60];
    try {
        process.Read(module.base, dos, sizeof dos);
        if (dos[0] == 'M' && dos[1] == 'Z') {
            const std::uint32_t peAt = static_cast<std::uint32_t>(dos[60] | dos[61] << 8 | dos[62] << 16) |
                                       static_cast<std::uint32_t>(dos[63]) << 24;
            if (peAt < (1u << 20)) {
                process.Read(module.base + peAt, nt, sizeof nt);
                if (nt[0] == 'P' && nt[1] == 'E' && nt[2] == 0 && nt[3] == 0) {
                    // SizeOfImage: offset 56 of the optional header, after the 4-byte mark and the 20-byte file header.
                    const std::uint8_t* v = nt + 24 + 56;
                    const std::uint32_t size = static_cast<std::uint32_t>(v[0] | v[1] << 8 | v[2] << 16) |
                                               static_cast<std::uint32_t>(v[3]) << 24;
                    if (size != 0) return size;
                }
            }
        }
    } catch (const KeldoError&) {
    }
    return module.size;
}

// The module list of the pass: the kept one while every module wanted is in
// it and still shows the bytes it showed at its base; listed anew otherwise.
// Returns the system's error when it could not list them, 0 otherwise.
long ModulesOfThePass(platform::ProcessMemory& process, const std::vector<std::string>& wanted, ResolveCache& cache) {
    auto indexOf = [&](const std::string& upper) -> std::size_t {
        return static_cast<std::size_t>(std::find(cache.names.begin(), cache.names.end(), upper) - cache.names.begin());
    };
    // Reads the head of every wanted module that is listed; true when all
    // could be read and (compare) all are what they were.
    auto heads = [&](bool compare) {
        std::vector<std::size_t> index;
        for (const std::string& w : wanted) {
            const std::size_t i = indexOf(w);
            if (i < cache.modules.size() && std::find(index.begin(), index.end(), i) == index.end()) index.push_back(i);
        }
        std::vector<std::uint8_t> bytes(index.size() * kHeadBytes);
        std::vector<platform::MemoryReadRange> ranges;
        for (std::size_t k = 0; k < index.size(); ++k)
            ranges.push_back({cache.modules[index[k]].base, bytes.data() + k * kHeadBytes, kHeadBytes});
        std::vector<long> errors;
        RangesReadNear(process, ranges, errors);
        bool same = true;
        for (std::size_t k = 0; k < index.size(); ++k) {
            std::vector<std::uint8_t> head(bytes.begin() + static_cast<std::ptrdiff_t>(k * kHeadBytes),
                                           bytes.begin() + static_cast<std::ptrdiff_t>((k + 1) * kHeadBytes));
            if (errors[k] != 0) head.clear();
            if (compare) same = same && errors[k] == 0 && head == cache.heads[index[k]];
            else cache.heads[index[k]] = std::move(head);
        }
        return same;
    };
    if (cache.listed) {
        const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return indexOf(w) < cache.names.size(); });
        if (all && heads(true)) return 0;
    }
    cache.listed = false;
    cache.modules.clear();
    cache.names.clear();
    cache.heads.clear();
    ++cache.listings;
    try {
        cache.modules = process.Modules();
    } catch (const KeldoError& e) {
        return e.SystemCode() != 0 ? e.SystemCode() : e.Number();
    }
    for (const platform::ProcessModule& m : cache.modules) cache.names.push_back(utf8::Upper(platform::ProcessFileName(m.path)));
    cache.heads.assign(cache.modules.size(), {});
    heads(false);
    cache.listed = true;
    return 0;
}

}  // namespace

AddressFailure MemoryLinesResolve(platform::ProcessMemory& process, const std::vector<MemoryLine>& lines,
                                  std::vector<WritePlan>& plans, ResolveDetail* detail, ResolveCache* cache,
                                  std::string_view program) {
    std::vector<Pending> pending;
    std::vector<std::string> wanted;  // the modules the pass needs, in capitals
    const std::string programUpper = utf8::Upper(platform::ProcessFileName(program));
    std::size_t levels = 0;
    bool pointers = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const MemoryLine& l = lines[i];
        if (l.Fixed()) continue;
        pending.push_back({&l.start, i, 0});
        // END is START's address again unless the line has its own.
        if (l.range) pending.push_back({&l.end, i, 1});
        for (const MemoryAddress* a : {&l.start, &l.end}) {
            if (a->base == MemoryAddress::Base::Module) wanted.push_back(utf8::Upper(a->module));
            if (a->base == MemoryAddress::Base::Signature) wanted.push_back(a->module.empty() ? programUpper : utf8::Upper(a->module));
            pointers = pointers || a->reads.find('[') != std::string::npos;
        }
        levels = std::max(levels, l.PointerLevels());
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (detail) {
        detail->steps.assign(lines.size(), {});
        detail->failures.clear();
    }
    std::vector<AddressFailure> failures;
    auto fail = [&](Pending& p, AddressFailure f) {
        p.failed = true;
        f.dataLine = static_cast<int>(p.line) + 1;
        f.end = p.which == 1;
        failures.push_back(std::move(f));
    };
    auto step = [&](const Pending& p, AddressStep s) {
        if (detail) detail->steps[p.line][static_cast<std::size_t>(p.which)].push_back(std::move(s));
    };

    // The base and its offset.
    ResolveCache passCache;  // without a run's cache, the pass lists and searches afresh
    ResolveCache& kept = cache ? *cache : passCache;
    const long listError = wanted.empty() ? 0 : ModulesOfThePass(process, wanted, kept);
    for (Pending& p : pending) {
        const MemoryAddress& a = *p.address;
        std::uint64_t base = a.number;
        if (a.base != MemoryAddress::Base::Number) {
            const bool signature = a.base == MemoryAddress::Base::Signature;
            const std::string& name = signature && a.module.empty() ? std::string(program) : a.module;
            if (listError != 0) {
                fail(p, {AddressFailure::Kind::ModuleList, 0, false, 0, name, 0, 0, listError});
                continue;
            }
            const std::string upper = signature && a.module.empty() ? programUpper : utf8::Upper(a.module);
            const auto it = std::find(kept.names.begin(), kept.names.end(), upper);
            if (it == kept.names.end()) {
                fail(p, {AddressFailure::Kind::ModuleMissing, 0, false, 0, name, 0, 0, 0});
                continue;
            }
            const platform::ProcessModule& module = kept.modules[static_cast<std::size_t>(it - kept.names.begin())];
            if (!signature) {
                base = module.base;
                step(p, {AddressStep::Kind::Module, a.module, 0, base});
            } else {
                auto found = std::find_if(kept.signatures.begin(), kept.signatures.end(), [&](const ResolveCache::Found& f) {
                    return f.module == upper && f.pattern == a.pattern;
                });
                if (found == kept.signatures.end() || found->base != module.base || found->size != module.size) {
                    if (found == kept.signatures.end()) found = kept.signatures.insert(kept.signatures.end(), {upper, a.pattern});
                    // Up to a few places: enough to say how many when it is more than one.
                    constexpr std::size_t kCounted = 1000;
                    const std::vector<std::uint64_t> places =
                        ImageSearch(process, module.base, ImageSize(process, module), a.pattern, kCounted);
                    ++kept.searches;
                    found->base = module.base;
                    found->size = module.size;
                    found->matches = places.size();
                    found->place = places.empty() ? 0 : places.front();
                }
                if (found->matches != 1) {
                    const bool none = found->matches == 0;
                    AddressFailure f{none ? AddressFailure::Kind::SignatureNotFound : AddressFailure::Kind::SignatureAmbiguous,
                                     0, false, 0, name, 0, 0, 0};
                    f.count = found->matches;
                    fail(p, f);
                    continue;
                }
                base = found->place;
                step(p, {AddressStep::Kind::Signature, name, 0, base});
            }
        }
        if (base > ~0ull - a.offsets[0]) {
            fail(p, {AddressFailure::Kind::PastTop, 0, false, 0, {}, 0, 0, 0});
            continue;
        }
        p.value = base + a.offsets[0];
    }

    // The reads, a level at a time: every place of the level read at once,
    // each place once however many lines follow it. A pointer is read at the
    // game's width, a displacement as 4 bytes.
    const std::size_t width = pointers ? (process.PointerWidth() == 4 ? 4u : 8u) : 8u;
    struct Place {
        std::uint64_t at;
        std::size_t count;
        std::size_t pending;
        bool operator<(const Place& o) const { return std::tie(at, count, pending) < std::tie(o.at, o.count, o.pending); }
    };
    std::vector<Place> places;
    std::vector<std::uint8_t> bytes;
    std::vector<platform::MemoryReadRange> ranges;
    std::vector<std::size_t> rangeAt;  // where each range's bytes lie in bytes
    std::vector<long> errors;
    for (std::size_t level = 1; level <= levels; ++level) {
        places.clear();
        for (std::size_t k = 0; k < pending.size(); ++k)
            if (!pending[k].failed && pending[k].address->PointerLevels() >= level)
                places.push_back({pending[k].value, pending[k].address->reads[level - 1] == '@' ? 4u : width, k});
        if (places.empty()) break;
        std::sort(places.begin(), places.end());
        std::vector<std::size_t> rangeOf(places.size());
        ranges.clear();
        rangeAt.clear();
        std::size_t total = 0;
        for (std::size_t k = 0; k < places.size(); ++k) {
            if (k == 0 || places[k].at != places[k - 1].at || places[k].count != places[k - 1].count) {
                ranges.push_back({places[k].at, nullptr, places[k].count});
                rangeAt.push_back(total);
                total += places[k].count;
            }
            rangeOf[k] = ranges.size() - 1;
        }
        bytes.assign(total, 0);
        for (std::size_t r = 0; r < ranges.size(); ++r) ranges[r].bytes = bytes.data() + rangeAt[r];
        // A place that cannot be read fails its own lines only.
        RangesReadNear(process, ranges, errors);
        for (std::size_t k = 0; k < places.size(); ++k) {
            Pending& p = pending[places[k].pending];
            const std::size_t r = rangeOf[k];
            const std::uint64_t at = places[k].at;
            if (errors[r] != 0) {
                fail(p, {AddressFailure::Kind::PointerUnreadable, 0, false, level, {}, at, 0, errors[r]});
                continue;
            }
            std::uint64_t read = 0;
            for (std::size_t b = places[k].count; b-- > 0;) read = (read << 8) | bytes[rangeAt[r] + b];
            std::uint64_t value = read;
            if (places[k].count == 4 && p.address->reads[level - 1] == '@') {
                // The operand's target: the address after the displacement plus it, signed.
                const std::int64_t displacement = static_cast<std::int32_t>(static_cast<std::uint32_t>(read));
                const std::uint64_t magnitude = static_cast<std::uint64_t>(displacement < 0 ? -displacement : displacement);
                const std::uint64_t next = at + 4;
                if (next < at || (displacement < 0 ? next < magnitude : next > ~std::uint64_t{0} - magnitude)) {
                    fail(p, {AddressFailure::Kind::PastTop, 0, false, level, {}, at, 0, 0});
                    continue;
                }
                value = displacement < 0 ? next - magnitude : next + magnitude;
                step(p, {AddressStep::Kind::Relative, {}, at, value});
            } else {
                step(p, {AddressStep::Kind::Pointer, {}, at, value});
                if (value == 0) {
                    fail(p, {AddressFailure::Kind::PointerNull, 0, false, level, {}, at, 0, 0});
                    continue;
                }
            }
            const std::uint64_t offset = p.address->offsets[level];
            if (value > ~0ull - offset) {
                fail(p, {AddressFailure::Kind::PastTop, 0, false, level, {}, at, 0, 0});
                continue;
            }
            p.value = value + offset;
        }
    }

    // The lines whose addresses are known take them. A range whose ends were
    // found through the game's memory and lie far apart is a wrong find (a
    // pointer that moved on, a signature in the wrong place), not a fill.
    constexpr std::uint64_t kFarApart = 16u << 20;
    for (std::size_t k = 0; k < pending.size();) {
        Pending& first = pending[k];
        const std::size_t line = first.line;
        bool failed = first.failed;
        const std::uint64_t start = first.value;
        std::uint64_t end = start;
        ++k;
        if (k < pending.size() && pending[k].line == line) {
            failed = failed || pending[k].failed;
            end = pending[k++].value;
        }
        if (failed) continue;
        const MemoryLine& l = lines[line];
        auto found = [](const MemoryAddress& a) { return a.PointerLevels() > 0 || a.base == MemoryAddress::Base::Signature; };
        if (l.range && end > start && end - start > kFarApart && (found(l.start) || found(l.end))) {
            AddressFailure f{AddressFailure::Kind::RangeApart, 0, false, 0, {}, 0, 0, 0};
            f.count = end - start;
            fail(first, f);
            continue;
        }
        WritePlan& plan = plans[line];
        plan.start = start;
        plan.length = WriteLength(start, end, plan.value.size());
    }
    if (failures.empty()) return {};
    std::stable_sort(failures.begin(), failures.end(), [](const AddressFailure& a, const AddressFailure& b) {
        return std::pair(a.dataLine, a.end) < std::pair(b.dataLine, b.end);
    });
    if (detail) detail->failures = failures;
    return failures.front();
}

}  // namespace keldo::EditEngine
