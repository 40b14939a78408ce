#include "engine/ValueEncoding.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/Hex.h"
#include "base/KeldoError.h"
#include "engine/EditEngine.h"
#include "platform/Text.h"

namespace keldo::EditEngine {
namespace {

void AppendHexByte(std::string& out, std::uint8_t b) { out += hex::Bytes(&b, 1); }

// A 32-bit address: "&h" put in front of the digits and read as a number, so
// nothing but hexadecimal digits, and a value that fits 32 bits.
std::uint32_t AddressRead(std::string_view digits) {
    if (digits.empty()) throw KeldoError(kErrTypeMismatch, "empty address");
    std::uint64_t v = 0;
    for (char c : digits) {
        const int d = hex::DigitValue(c);
        if (d < 0) throw KeldoError(kErrTypeMismatch, "address is not hexadecimal");
        v = (v << 4) | static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) throw KeldoError(kErrOverflow, "address past 32 bits");
    }
    return static_cast<std::uint32_t>(v);
}

std::string HexOf(std::uint32_t v) { return hex::Number(v); }

// A number's text without the spaces around it and without its sign, which
// says whether it was "-".
bool SignTake(std::string_view& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    text = text.substr(b, e - b);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    return negative;
}

}  // namespace

bool NumberParse(std::string_view text, double& value) {
    const bool negative = SignTake(text);
    if (text.size() >= 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
        const std::string_view digits = text.substr(2);
        if (digits.empty() || digits.size() > 16) return false;
        std::uint64_t v = 0;
        for (char c : digits) {
            const int d = hex::DigitValue(c);
            if (d < 0) return false;
            v = (v << 4) | static_cast<unsigned>(d);
        }
        // Up to eight digits are a 32-bit pattern (&HFFFFFFFF is -1); more
        // digits are a plain value, too large for any field that reads it.
        const double magnitude = digits.size() <= 8 ? static_cast<double>(static_cast<std::int32_t>(v))
                                                    : static_cast<double>(v);
        value = negative ? -magnitude : magnitude;
        return true;
    }
    bool digit = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    const double magnitude = std::strtod(std::string(text).c_str(), nullptr);
    value = negative ? -magnitude : magnitude;
    return true;
}

std::int32_t NumberToLong(std::string_view text) {
    double v = 0;
    if (!NumberParse(text, v)) throw KeldoError(kErrTypeMismatch, "not a number");
    const double r = std::nearbyint(v);  // the default rounding: halves to even
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw KeldoError(kErrOverflow, "number past 32 bits");
    return static_cast<std::int32_t>(r);
}

std::string HexWidthSwap(std::string& digits, int width) {
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0)) * 2;
    std::string padded = std::string(w, '0') + digits;
    digits = padded.substr(padded.size() - w);
    std::string out;
    out.reserve(w);
    for (std::size_t i = w; i >= 2; i -= 2) out.append(digits, i - 2, 2);
    return out;
}

std::string ValueToHex(std::string_view rest, std::string_view kind) {
    const char k = kind.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
    int width = 0;
    switch (k) {
    case 'S': width = 1; break;
    case 'M': width = 2; break;
    case 'L': width = 4; break;
    case '$': {
        std::string ansi;
        if (!platform::Utf8ToAnsi(rest, ansi)) throw KeldoError(kErrTypeMismatch, "text without an ANSI form");
        // Two digits for every byte, also below 10 hexadecimal, so the pairs
        // always stay the characters' bytes.
        std::string hex;
        hex.reserve(ansi.size() * 2);
        for (char c : ansi) AppendHexByte(hex, static_cast<std::uint8_t>(c));
        return hex;
    }
    default: return {};
    }
    const std::int32_t n = NumberToLong(rest);
    // Negative numbers as their eight two's-complement digits, others as few as needed.
    std::string digits = HexOf(static_cast<std::uint32_t>(n));
    return HexWidthSwap(digits, width);
}

namespace {

std::vector<std::uint8_t> LittleEndian(std::uint64_t bits, std::size_t width) {
    std::vector<std::uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return bytes;
}

bool IsHexMark(std::string_view text) { return text.size() >= 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h'); }

// The digits after "&H" as the bit pattern they spell, at most `bits` bits
// wide (zeros in front are free). 13 for no digit or another character, 6
// for a pattern wider than the kind.
std::uint64_t HexPatternRead(std::string_view digits, int bits) {
    if (digits.empty()) throw KeldoError(kErrTypeMismatch, "not a number");
    std::uint64_t pattern = 0;
    bool overflow = false;
    for (char c : digits) {
        const int d = hex::DigitValue(c);
        if (d < 0) throw KeldoError(kErrTypeMismatch, "not a number");
        overflow = overflow || (pattern >> (bits - 4)) != 0;
        pattern = (pattern << 4) | static_cast<unsigned>(d);
    }
    if (overflow) throw KeldoError(kErrOverflow, "pattern past its width");
    return pattern;
}

// A 64-bit integer: decimal (signed from -2^63, unsigned up to 2^64 - 1, a
// fraction rounded halves to even as the other kinds round) or "&H" and up to
// sixteen hexadecimal digits, the 64-bit pattern. 13 for no number, 6 past 64 bits.
std::uint64_t QuadRead(std::string_view text) {
    const bool negative = SignTake(text);
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (IsHexMark(text)) {
        // The pattern as it stands; a sign in front negates it.
        const std::uint64_t pattern = HexPatternRead(text.substr(2), 64);
        return negative ? 0 - pattern : pattern;
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) throw KeldoError(kErrTypeMismatch, "not a number");
    for (char c : whole)
        if (c < '0' || c > '9') throw KeldoError(kErrTypeMismatch, "not a number");
    for (char c : fraction)
        if (c < '0' || c > '9') throw KeldoError(kErrTypeMismatch, "not a number");
    for (char c : whole) {
        const unsigned d = static_cast<unsigned>(c - '0');
        if (magnitude > (~0ull - d) / 10) overflow = true;
        else magnitude = magnitude * 10 + d;
    }
    if (!fraction.empty()) {
        const bool half = fraction[0] == '5' && fraction.find_first_not_of('0', 1) == std::string_view::npos;
        const bool up = fraction[0] > '5' || (fraction[0] == '5' && (!half || (magnitude & 1) != 0));
        if (up) {
            if (magnitude == ~0ull) overflow = true;
            else ++magnitude;
        }
    }
    if (overflow) throw KeldoError(kErrOverflow, "number past 64 bits");
    if (negative) {
        if (magnitude > (1ull << 63)) throw KeldoError(kErrOverflow, "number past 64 bits");
        return 0 - magnitude;
    }
    return magnitude;
}

// A float or a double: decimal text (digits and at most one point, a sign
// in front) rounded once, straight to the nearest number of the kind; a
// number too large for it, or one not zero that becomes zero, does not fit
// (6). "&H" and up to 8 (16) digits are the number's bit pattern, as "&H" is
// the pattern of a %Q; a sign in front makes the number negative.
template <typename Real, typename Bits>
Bits RealRead(std::string_view text) {
    const bool negative = SignTake(text);
    constexpr int kBits = static_cast<int>(sizeof(Bits) * 8);
    if (IsHexMark(text)) {
        const auto pattern = static_cast<Bits>(HexPatternRead(text.substr(2), kBits));
        return negative ? static_cast<Bits>(pattern | (Bits{1} << (kBits - 1))) : pattern;
    }
    const std::size_t digits = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
    const std::size_t points = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    if (digits == 0 || points > 1 || digits + points != text.size()) throw KeldoError(kErrTypeMismatch, "not a number");
    Real r{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), r, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) throw KeldoError(kErrOverflow, "number past its kind");
    if (error != std::errc() || end != text.data() + text.size()) throw KeldoError(kErrTypeMismatch, "not a number");
    return std::bit_cast<Bits>(negative ? -r : r);
}

// "%F", "%D", "%Q" (either case): a float, a double, a 64-bit integer.
std::vector<std::uint8_t> TypedValueBytes(std::string_view value) {
    const char k = value.size() >= 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(value[1]))) : '\0';
    const std::string_view number = value.size() >= 2 ? value.substr(2) : std::string_view();
    switch (k) {
    case 'Q': return LittleEndian(QuadRead(number), 8);
    case 'D': return LittleEndian(RealRead<double, std::uint64_t>(number), 8);
    case 'F': return LittleEndian(RealRead<float, std::uint32_t>(number), 4);
    default: throw KeldoError(kErrTypeMismatch, "no such kind of value");
    }
}

}  // namespace

std::vector<std::uint8_t> ValueBytesRead(std::string_view value) {
    std::vector<std::uint8_t> bytes;
    if (value.empty()) throw KeldoError(kErrInvalidArgument, "empty value");
    if (value[0] == '%') return TypedValueBytes(value);
    std::string hex;
    switch (std::toupper(static_cast<unsigned char>(value[0]))) {
    case 'S':
    case 'M':
    case 'L':
    case '$': hex = ValueToHex(value.substr(1), value.substr(0, 1)); break;
    default: hex = std::string(value); break;
    }
    // No bytes, no step to walk a range by: refused rather than looped over.
    if (hex.empty()) throw KeldoError(kErrInvalidArgument, "empty value");
    if (hex.size() % 2) hex.insert(hex.begin(), '0');
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex::DigitValue(hex[i]), lo = hex::DigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) throw KeldoError(kErrTypeMismatch, "value is not hexadecimal");
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

DataLine DataLineRead(std::string_view line) {
    const std::size_t p = line.find('-');
    const std::size_t g = line.find('>');
    if (p == std::string_view::npos) throw KeldoError(kErrInvalidArgument, "data line without '-'");
    if (g != std::string_view::npos && g > p) throw KeldoError(kErrInvalidArgument, "'>' after the value mark");
    DataLine d;
    if (g != std::string_view::npos) {
        d.start = AddressRead(line.substr(0, g));
        d.end = AddressRead(line.substr(g + 1, p - g - 1));
    } else {
        d.start = d.end = AddressRead(line.substr(0, p));
    }
    d.value = ValueBytesRead(line.substr(p + 1));
    return d;
}

char ValueNumberKind(std::string_view value) {
    if (value.size() < 2 || value[0] != '%') return '\0';
    const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(value[1])));
    return k == 'F' || k == 'D' || k == 'Q' ? k : '\0';
}

const char* ValueNumberKindName(char kind) {
    switch (kind) {
    case 'F': return "float";
    case 'D': return "double";
    case 'Q': return "int64";
    default: return "";
    }
}

std::string ValueNumberText(char kind, const std::uint8_t* bytes, std::size_t count) {
    const std::size_t width = kind == 'F' ? 4 : 8;
    if ((kind != 'F' && kind != 'D' && kind != 'Q') || count < width) return {};
    std::uint64_t bits = 0;
    for (std::size_t i = width; i-- > 0;) bits = (bits << 8) | bytes[i];
    char buf[64];
    std::to_chars_result r{};
    if (kind == 'F') {
        r = std::to_chars(buf, buf + sizeof buf, std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    } else if (kind == 'D') {
        r = std::to_chars(buf, buf + sizeof buf, std::bit_cast<double>(bits));
    } else {
        const auto signedValue = static_cast<std::int64_t>(bits);
        std::string text = std::to_string(signedValue);
        if (signedValue < 0) text += " (" + std::to_string(bits) + ")";
        return text;
    }
    return std::string(buf, r.ptr);
}

std::uint64_t WriteLength(std::uint64_t start, std::uint64_t end, std::size_t valueBytes) {
    if (end < start || valueBytes == 0) return 0;
    const std::uint64_t n = valueBytes;
    // A 64-bit address leaves the last repetition no room at the top of the
    // address space: the run ends with the last whole repetition below it,
    // instead of wrapping round to address zero.
    const std::uint64_t room = ~0ull - start;  // bytes after start
    if (room < n - 1) return 0;
    std::uint64_t more = std::min((end - start) / n, (room - (n - 1)) / n);  // repetitions after the first
    if (more == ~0ull) --more;  // a length of 2^64 has no 64-bit form
    return (more + 1) * n;
}

WritePlan WritePlanOf(const DataLine& line) {
    WritePlan plan;
    plan.start = line.start;
    plan.value = line.value;
    plan.length = WriteLength(line.start, line.end, line.value.size());
    return plan;
}

void WritePlan::Fill(std::uint64_t offset, std::uint8_t* buf, std::size_t count) const {
    const std::size_t n = value.size();
    if (n == 1) {
        std::fill_n(buf, count, value[0]);
        return;
    }
    std::size_t phase = offset % n;
    std::size_t done = 0;
    while (done < count) {
        const std::size_t take = std::min(n - phase, count - done);
        std::copy_n(value.data() + phase, take, buf + done);
        done += take;
        phase = 0;
    }
}

}  // namespace keldo::EditEngine
