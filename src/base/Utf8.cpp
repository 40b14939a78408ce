/*
 * Checks, repairs, counts and converts UTF-8 text. SequenceLength is the one well-formedness test:
 * IsValid, ToValid, Length, Right and Decode all walk the bytes with it, stepping by the length it
 * returns. A byte that begins no well-formed sequence is handled one byte at a time. ToValid and
 * Decode turn it into U+FFFD, and Length and Right count it as one character, so all of them step
 * alike over bad input. Append is the one encoder, used by Encode and FromUtf16, while ToUtf16
 * goes through Decode.
 */
#include "base/Utf8.h"

namespace keldo::utf8 {
namespace {

// Length of the well-formed sequence at s[i], or 0 when it is not well formed.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    const std::size_t n = LeadLength(b0);
    // LeadLength answers 1 for a continuation byte, 0xC0, 0xC1 and 0xF5 upward, so a non-ASCII
    // byte with n == 1 starts no sequence; a sequence cut off by the end of s is refused too.
    if (n == 1 || i + n > s.size()) return 0;
    // The second byte's range rules out overlongs, surrogates and code points past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // Example: E0 80 80 would be an overlong form of a two-byte code point, and lo = 0xA0 rejects
    // its 0x80, while E0 A0 80 (U+0800) passes.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    }
    return n;
}

}  // namespace

std::size_t LeadLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

bool IsValid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string ToValid(std::string_view s) {
    // Valid input is returned as a copy without the byte walk.
    if (IsValid(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = SequenceLength(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only the first byte is replaced and the next one is tested afresh, so a lead byte
            // followed by ASCII keeps the ASCII.
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

bool HasNonAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

std::size_t Length(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const std::size_t n = SequenceLength(s, i);
        // An invalid byte advances by one, so the loop always moves on and each bad byte counts
        // once, as ToValid gives one U+FFFD per byte.
        i += n == 0 ? 1 : n;
    }
    return count;
}

std::string Right(std::string_view s, std::size_t n) {
    std::size_t total = Length(s);
    if (n >= total) return std::string(s);
    // Example: with 5 code points and n = 2, three steps are skipped, each stepping as Length
    // counted.
    std::size_t skip = total - n;
    std::size_t i = 0;
    while (skip > 0 && i < s.size()) {
        const std::size_t len = SequenceLength(s, i);
        i += len == 0 ? 1 : len;
        --skip;
    }
    return std::string(s.substr(i));
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view StripBom(std::string_view s) {
    if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") return s.substr(3);
    return s;
}

std::u32string Decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = SequenceLength(s, i);
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (n == 0) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Example: C3 A9 takes 0x03 from the lead, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Example: 0xE9 gives 0xC0 | 0x03 = C3, then 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) Append(out, cp);
    return out;
}

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    for (char32_t cp : Decode(s)) {
        if (cp >= 0x10000) {
            // Example: U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D = D83D, then 0xDC00 +
            // 0x200 = DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string FromUtf16(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate joins the next unit only when that unit is a low surrogate; ++i then
        // steps past the pair's second half.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        Append(out, u);
    }
    return out;
}

}  // namespace keldo::utf8
