#include "platform/posix/WineRegistryFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/Hex.h"
#include "base/Utf8.h"

namespace keldo::platform::posix {
namespace {

// Text from text[pos] up to the first `stop` that no backslash escapes, with
// Wine's escapes undone (\\ \" \[ \] \n \r \t \a \b \e \f \v, \xH to
// \xHHHH, \O to \OOO); pos ends on the stop (or at the end). Characters
// outside the escapes are UTF-8.
std::u16string Unescape(std::string_view text, std::size_t& pos, char stop) {
    std::u16string out;
    while (pos < text.size() && text[pos] != stop) {
        char c = text[pos++];
        if (c != '\\' || pos >= text.size()) {
            const std::size_t start = pos - 1;
            const std::size_t n = std::max<std::size_t>(1, utf8::LeadLength(static_cast<unsigned char>(c)));
            out += utf8::ToUtf16(text.substr(start, n));
            pos = start + n;
            continue;
        }
        c = text[pos++];
        switch (c) {
        case 'n': out.push_back(u'\n'); break;
        case 'r': out.push_back(u'\r'); break;
        case 't': out.push_back(u'\t'); break;
        case 'a': out.push_back(u'\a'); break;
        case 'b': out.push_back(u'\b'); break;
        case 'e': out.push_back(u'\x1b'); break;
        case 'f': out.push_back(u'\f'); break;
        case 'v': out.push_back(u'\v'); break;
        case 'x': {
            unsigned v = 0;
            for (int i = 0; i < 4 && pos < text.size() && hex::DigitValue(text[pos]) >= 0; ++i)
                v = v * 16 + static_cast<unsigned>(hex::DigitValue(text[pos++]));
            out.push_back(static_cast<char16_t>(v));
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                unsigned v = static_cast<unsigned>(c - '0');
                for (int i = 0; i < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++i)
                    v = v * 8 + static_cast<unsigned>(text[pos++] - '0');
                out.push_back(static_cast<char16_t>(v));
            } else {
                out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));  // \\ \" \[ \] and any other
            }
        }
    }
    return out;
}

// A quoted string starting at text[pos] == '"'; pos ends after the closing quote.
std::u16string Unquote(std::string_view text, std::size_t& pos) {
    ++pos;
    std::u16string out = Unescape(text, pos, '"');
    if (pos < text.size()) ++pos;
    return out;
}

// Letter case does not count in key and value names.
std::string Fold(const std::string& s) { return utf8::Upper(s); }

bool IsTextType(std::uint32_t type) { return type == 1 || type == 2 || type == 7; }

std::vector<std::uint8_t> TextBytes(std::u16string units) {
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    const std::string s = utf8::FromUtf16(units);
    return {s.begin(), s.end()};
}

// The data after "=": "text", str(N):"text", dword:XXXXXXXX, hex:.., hex(N):..
std::optional<RegistryData> ParseData(std::string_view data) {
    RegistryData value;
    std::size_t pos = 0;
    if (!data.empty() && data[0] == '"') {
        value.type = kRegSz;
        value.bytes = TextBytes(Unquote(data, pos));
        return value;
    }
    if (data.substr(0, 4) == "str(") {
        const std::size_t close = data.find("):\"");
        if (close == std::string_view::npos) return std::nullopt;
        value.type = static_cast<std::uint32_t>(std::stoul(std::string(data.substr(4, close - 4)), nullptr, 16));
        pos = close + 2;
        value.bytes = TextBytes(Unquote(data, pos));
        return value;
    }
    if (data.substr(0, 6) == "dword:") {
        const std::uint32_t v = static_cast<std::uint32_t>(std::stoul(std::string(data.substr(6, 8)), nullptr, 16));
        value.type = kRegDword;
        value.bytes = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 24)};
        return value;
    }
    if (data.substr(0, 3) == "hex") {
        value.type = kRegBinary;
        pos = 3;
        if (pos < data.size() && data[pos] == '(') {
            const std::size_t close = data.find(')', pos);
            if (close == std::string_view::npos) return std::nullopt;
            value.type = static_cast<std::uint32_t>(std::stoul(std::string(data.substr(pos + 1, close - pos - 1)), nullptr, 16));
            pos = close + 1;
        }
        if (pos >= data.size() || data[pos] != ':') return std::nullopt;
        std::vector<std::uint8_t> bytes;
        for (++pos; pos + 1 < data.size() + 1 && pos < data.size();) {
            const int hi = hex::DigitValue(data[pos]), lo = pos + 1 < data.size() ? hex::DigitValue(data[pos + 1]) : -1;
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
                pos += 2;
            } else {
                ++pos;  // commas, and the joins of continued lines
            }
        }
        if (IsTextType(value.type)) {
            std::u16string units;
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
            value.bytes = TextBytes(units);
        } else {
            value.bytes = std::move(bytes);
        }
        return value;
    }
    return std::nullopt;
}

// The key named by a header line "[Key\\Name] 1700000000", as Wine writes
// it: the name escaped like a string's text, but with "[" and "]" escaped and
// a quote as it is (a key may be named Game"X). Nullopt for any other line.
std::optional<std::string> HeaderKey(std::string_view line) {
    if (line.empty() || line[0] != '[') return std::nullopt;
    std::size_t p = 1;
    const std::u16string name = Unescape(line, p, ']');
    if (p >= line.size()) return std::nullopt;
    return utf8::FromUtf16(name);
}

// A text in Wine's quoting (without the quotes), character for character as
// Wine's own writer gives it: ASCII as it is, with the backslash, the quote
// and control characters escaped, everything else as \x and its digits (four
// when a hexadecimal digit follows, which would otherwise join them).
std::string Quote(const std::u16string& units) {
    static constexpr char kEscapes[33] = ".......abtnvfr.............e....";
    std::string out;
    char buf[8];
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        const char16_t next = i + 1 < units.size() ? units[i + 1] : u'\0';
        if (u > 127) {
            const bool hexNext = next < 128 && hex::DigitValue(static_cast<char>(next)) >= 0;
            std::snprintf(buf, sizeof buf, hexNext ? "\\x%04x" : "\\x%x", static_cast<unsigned>(u));
            out += buf;
        } else if (u < 32) {
            if (kEscapes[u] != '.') {
                out += '\\';
                out += kEscapes[u];
            } else {
                const bool octalNext = next >= u'0' && next <= u'7';
                std::snprintf(buf, sizeof buf, octalNext ? "\\%03o" : "\\%o", static_cast<unsigned>(u));
                out += buf;
            }
        } else {
            if (u == u'\\' || u == u'"') out += '\\';
            out += static_cast<char>(u);
        }
    }
    return out;
}

// The value's line(s), each ending in "\n", as Wine saves them.
std::string ValueLines(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
    std::string out = name.empty() ? "@=" : "\"" + Quote(utf8::ToUtf16(name)) + "\"=";
    if (IsTextType(type)) {
        const std::u16string text = utf8::ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (text.find(u'\0') == std::u16string::npos) {
            char buf[16];
            if (type != kRegSz) {
                std::snprintf(buf, sizeof buf, "str(%x):", type);
                out += buf;
            }
            return out + "\"" + Quote(text) + "\"\n";
        }
    }
    if (type == kRegDword && bytes.size() == 4) {
        char buf[24];
        std::uint32_t v = 0;
        for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<std::uint32_t>(bytes[i]);
        std::snprintf(buf, sizeof buf, "dword:%08x\n", v);
        return out + buf;
    }
    std::vector<std::uint8_t> data = bytes;
    if (IsTextType(type)) {  // text with a NUL inside: kept as UTF-16 with its terminator
        const std::u16string text = utf8::ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        data.clear();
        for (char16_t u : text) {
            data.push_back(static_cast<std::uint8_t>(u));
            data.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        data.push_back(0);
        data.push_back(0);
    }
    char buf[16];
    if (type == kRegBinary) std::snprintf(buf, sizeof buf, "hex:");
    else std::snprintf(buf, sizeof buf, "hex(%x):", type);
    out += buf;
    std::size_t count = out.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(data[i]));
        out += buf;
        count += 2;
        if (i + 1 < data.size()) {
            out += ',';
            if (++count > 76) {
                out += "\\\n  ";
                count = 2;
            }
        }
    }
    return out + "\n";
}

// One line of the file from pos, without its line end (a CR before the LF
// too); pos moves past it.
std::string NextLine(std::string_view text, std::size_t& pos) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A value's data may go on over lines ending in a backslash: they join it.
// An empty line or a key's header ends it all the same (a damaged file), so
// no value reaches into the next key.
void JoinContinued(std::string_view text, std::size_t& pos, std::string& line) {
    while (!line.empty() && line.back() == '\\' && pos < text.size()) {
        std::size_t next = pos;
        const std::string more = NextLine(text, next);
        if (more.empty() || more[0] == '[') return;
        line.pop_back();
        line += more;
        pos = next;
    }
}

// The folded name of the value a line sets ("" for the default value, "@")
// and, in p, where its "=" stands; nullopt for a line that sets none.
std::optional<std::string> EntryName(const std::string& line, std::size_t& p) {
    std::string valueName;
    p = 0;
    if (line.empty()) return std::nullopt;
    if (line[0] == '@') {
        p = 1;
    } else if (line[0] == '"') {
        valueName = utf8::FromUtf16(Unquote(line, p));
    } else {
        return std::nullopt;
    }
    if (p >= line.size() || line[p] != '=') return std::nullopt;
    return Fold(valueName);
}

// The file's lines end as its first line does: Wine writes LF, a file kept
// elsewhere may have CR LF; what is written follows the file.
std::string LinesEndedAsIn(std::string_view text, std::string lines) {
    const std::size_t lf = text.find('\n');
    const bool crlf = lf == std::string_view::npos ? !text.empty() && text.back() == '\r' : lf > 0 && text[lf - 1] == '\r';
    if (!crlf) return lines;
    std::string out;
    for (char c : lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Whether a header names the key `wanted` (folded) or one of the keys on its
// way (a part of its path, from the top).
bool OnTheWay(const std::string& folded, const std::string& wanted) {
    return wanted == folded || (wanted.size() > folded.size() && wanted.compare(0, folded.size(), folded) == 0 &&
                                wanted[folded.size()] == '\\');
}

}  // namespace

std::optional<std::string> WineRegistrySet(std::string_view text, const std::string& key, const std::string& name,
                                           std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
    const std::string wantedKey = Fold(key);
    const std::string wantedName = Fold(name);
    const std::string lines = LinesEndedAsIn(text, ValueLines(name, type, bytes));
    bool inKey = false;
    bool found = false;
    std::size_t insertAt = 0;    // after the key's last line that is not empty
    std::size_t afterMeta = 0;   // after its header and the "#" lines that follow it
    bool dangling = false;       // its last line asks for a continuation it does not have
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lineStart = pos;
        std::string line = NextLine(text, pos);
        if (!line.empty() && line[0] == '[') {
            if (inKey) break;  // the key's section is over
            const std::optional<std::string> k = HeaderKey(line);
            inKey = k && Fold(*k) == wantedKey;
            if (inKey) {
                found = true;
                insertAt = afterMeta = std::min(pos, text.size());
            }
            continue;
        }
        if (!inKey || line.empty()) continue;
        // "#time", "#class", "#link": one line each, never continued (as the reader takes them).
        const bool meta = line[0] == '#';
        if (!meta) JoinContinued(text, pos, line);
        insertAt = std::min(pos, text.size());
        if (meta && afterMeta == lineStart) afterMeta = insertAt;
        dangling = !meta && line.back() == '\\';
        std::size_t p = 0;
        if (EntryName(line, p) != wantedName) continue;
        // The value is there: its lines give way to the new ones.
        const std::size_t valueEnd = std::min(pos, text.size());
        std::string out(text.substr(0, lineStart));
        out += lines;
        if (valueEnd == text.size() && (text.empty() || text.back() != '\n')) {
            // no line end there before
            out.pop_back();
            if (!out.empty() && out.back() == '\r') out.pop_back();
        }
        out += text.substr(valueEnd);
        return out;
    }
    if (!found) return std::nullopt;
    // A new value after a line that ends asking for more would be read as
    // that line's end: it goes first among the key's values instead.
    if (dangling) insertAt = afterMeta;
    std::string out(text.substr(0, insertAt));
    if (!out.empty() && out.back() == '\r') out += '\n';
    else if (!out.empty() && out.back() != '\n') out += LinesEndedAsIn(text, "\n");
    out += lines;
    out += text.substr(insertAt);
    return out;
}

bool WineRegistryKeyExists(std::string_view text, const std::string& key) {
    const std::string wanted = Fold(key);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string line = NextLine(text, pos);
        if (line.empty() || line[0] != '[') continue;
        const std::optional<std::string> k = HeaderKey(line);
        if (k && Fold(*k) == wanted) return true;
    }
    return false;
}

std::vector<std::string> WineRegistryKeys(std::string_view text) {
    std::vector<std::string> keys;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string line = NextLine(text, pos);
        if (line.empty() || line[0] != '[') continue;
        if (std::optional<std::string> k = HeaderKey(line)) keys.push_back(std::move(*k));
    }
    return keys;
}

std::optional<std::string> WineRegistryLinkOnTheWay(std::string_view text, const std::string& key) {
    const std::string wanted = Fold(key);
    std::optional<std::string> section;  // the key whose lines these are, when it is on the way
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string line = NextLine(text, pos);
        if (!line.empty() && line[0] == '[') {
            section = HeaderKey(line);
            if (section && !OnTheWay(Fold(*section), wanted)) section.reset();
            continue;
        }
        if (section && line == "#link") return section;
    }
    return std::nullopt;
}

std::optional<RegistryData> WineRegistryQuery(std::string_view text, const std::string& key, const std::string& name) {
    const std::string wantedKey = Fold(key);
    const std::string wantedName = Fold(name);
    bool inKey = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string line = NextLine(text, pos);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::optional<std::string> k = HeaderKey(line);
            inKey = k && Fold(*k) == wantedKey;
            continue;
        }
        if (!inKey) continue;
        JoinContinued(text, pos, line);
        std::size_t p = 0;
        if (EntryName(line, p) != wantedName) continue;
        try {
            return ParseData(std::string_view(line).substr(p + 1));
        } catch (const std::exception&) {
            return std::nullopt;  // a number that is not one: as if the value were not there
        }
    }
    return std::nullopt;
}

}  // namespace keldo::platform::posix
