// The ANSI code page on Windows: CP932 through the system's own tables,
// whatever the machine's locale.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KeldoError.h"
#include "platform/Text.h"
#include "platform/win32/Wide.h"

namespace keldo::platform {
namespace {

using win32::Narrow;
using win32::Widen;

constexpr UINT kShiftJis = 932;
constexpr wchar_t kReplacement = 0xFFFD;

// CP932 bytes to UTF-16. The system's decoder maps bad bytes to its own default
// character, which would look like real text; bad bytes must show as U+FFFD.
std::wstring DecodeCp932(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int whole = ::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes.data(),
                                            static_cast<int>(bytes.size()), nullptr, 0);
    if (whole > 0) {
        std::wstring out(static_cast<std::size_t>(whole), L'\0');
        ::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                              out.data(), whole);
        return out;
    }
    // Something is malformed: decode one character at a time and replace each
    // byte that starts no valid character (its next byte is tried afresh).
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const bool lead = ::IsDBCSLeadByteEx(kShiftJis, static_cast<BYTE>(bytes[i])) != 0;
        const std::size_t len = lead && i + 1 < bytes.size() ? 2 : 1;
        wchar_t wc[2];
        const int n = (lead && len == 1) ? 0
                                         : ::MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes.data() + i,
                                                                 static_cast<int>(len), wc, 2);
        if (n > 0) {
            out.append(wc, static_cast<std::size_t>(n));
            i += len;
        } else {
            out.push_back(kReplacement);
            i += 1;
        }
    }
    return out;
}

bool IsAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace


// The conversions of the code files' text.
std::string AnsiToUtf8(std::string_view ansi) {
    if (IsAscii(ansi)) return std::string(ansi);
    return Narrow(DecodeCp932(ansi));
}

struct AnsiDecoder::State {
    std::string waiting;  // the end of the last piece, after its last safe cut
    std::string out;
};

AnsiDecoder::AnsiDecoder() : m_state(std::make_unique<State>()) {}
AnsiDecoder::~AnsiDecoder() = default;

std::string_view AnsiDecoder::Decode(std::string_view piece) {
    State& s = *m_state;
    if (s.waiting.empty() && IsAscii(piece)) return piece;
    s.waiting.append(piece);
    // The text is cut after its last byte below 0x40: such a byte is never
    // the first byte of a two-byte character, and never a valid second byte,
    // so a character ends there whichever way the bytes before it pair up
    // (MultiByteToWideChar has no state to carry a half character over).
    std::size_t cut = s.waiting.size();
    while (cut > 0 && static_cast<unsigned char>(s.waiting[cut - 1]) >= 0x40) --cut;
    s.out = AnsiToUtf8(std::string_view(s.waiting).substr(0, cut));
    s.waiting.erase(0, cut);
    return s.out;
}

std::string_view AnsiDecoder::Finish() {
    State& s = *m_state;
    s.out = AnsiToUtf8(s.waiting);
    s.waiting.clear();
    return s.out;
}

bool Utf8ToAnsi(std::string_view utf8, std::string& out) {
    out.clear();
    if (IsAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    const int wlen =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (wlen <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(wlen), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          wlen);
    // No best fit: a character that CP932 lacks must be refused, not quietly
    // turned into a look-alike that would be written to a file or a game.
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), wlen, nullptr, 0, "?",
                                        &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.assign(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), wlen, out.data(), n, "?", &usedDefault);
    return !usedDefault;
}

}  // namespace keldo::platform
