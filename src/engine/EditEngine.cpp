/*
 * Helpers that cut text between, before or after delimiters, trim at a NUL or at spaces, drop
 * every copy of one character, remove CR LF pairs, and read the Windows directory without its NUL
 * tail. The cutting helpers return an empty string when a delimiter is empty or not found, and
 * throw kErrOverflow when the cut holds more than kMaxCut characters.
 */
#include "engine/EditEngine.h"

#include "base/KeldoError.h"
#include "base/Utf8.h"

namespace keldo::EditEngine {
namespace {

// Cuts are limited to what a 16-bit signed length holds.
constexpr std::size_t kMaxCut = 32767;

// Gives the byte length of the UTF-8 character at i from its lead byte, or 1 when that length
// would run past the end. The callers use it to step over only the delimiter's first character.
std::size_t CharLenAt(std::string_view s, std::size_t i) {
    const std::size_t n = utf8::LeadLength(static_cast<unsigned char>(s[i]));
    return i + n <= s.size() ? n : 1;
}

std::string Cut(std::string_view s) {
    // A string of at most kMaxCut bytes cannot hold more characters than that, so only longer
    // strings have their characters counted.
    if (s.size() > kMaxCut && utf8::Length(s) > kMaxCut) throw KeldoError(kErrOverflow);
    return std::string(s);
}

}  // namespace

std::string StrBetween(std::string_view text, std::string_view open, std::string_view close) {
    if (open.empty() || close.empty()) return {};
    const std::size_t p = text.find(open);
    const std::size_t q = text.find(close);
    if (p == std::string_view::npos || q == std::string_view::npos) return {};
    const std::size_t start = p + CharLenAt(text, p);
    // q is the first close anywhere in the text, so a close that sits before the open's first
    // character ends this throws.
    if (q < start) throw KeldoError(kErrInvalidArgument, "close delimiter before open delimiter");
    return Cut(text.substr(start, q - start));
}

std::string StrBefore(std::string_view text, std::string_view delimiter) {
    const std::size_t p = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    if (p == std::string_view::npos) return {};
    return Cut(text.substr(0, p));
}

std::string StrAfter(std::string_view text, std::string_view delimiter) {
    const std::size_t p = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
    if (p == std::string_view::npos) return {};
    return Cut(text.substr(p + CharLenAt(text, p)));
}

// With no NUL, find gives npos and substr keeps the whole text.
std::string NullTrim(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

std::string Trim(std::string_view text) {
    // Only spaces are trimmed; tabs and other blanks stay.
    const std::size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const std::size_t e = text.find_last_not_of(' ');
    return std::string(text.substr(b, e - b + 1));
}

}  // namespace keldo::EditEngine

namespace keldo::StrCntrl {
namespace {
std::string RemoveChar(std::string_view text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != c) out.push_back(ch);
    return out;
}
}  // namespace

std::string SpaceRemove(std::string_view text) { return RemoveChar(text, ' '); }
std::string TabRemove(std::string_view text) { return RemoveChar(text, '\t'); }
std::string QuoteRemove(std::string_view text) { return RemoveChar(text, '"'); }

std::string CrLfRemove(std::string_view text) {
    // A pair that only forms when an inner pair goes (CR CR LF LF) goes too:
    // a stack of the kept characters catches that in one pass.
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // For "\r\r\n\n", out holds "\r\r", the first LF leaves "\r", and the second leaves "".
        if (ch == '\n' && !out.empty() && out.back() == '\r') {
            out.pop_back();
            continue;
        }
        out.push_back(ch);
    }
    return out;
}

}  // namespace keldo::StrCntrl

namespace keldo::DclAPI {
std::string WindowsDirectoryGet(platform::System& system) { return EditEngine::NullTrim(system.WindowsDirectory()); }
}  // namespace keldo::DclAPI
