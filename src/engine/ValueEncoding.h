// Data lines: where a rewrite goes and which bytes it writes.
//   START-VALUE        the value once at START
//   START>END-VALUE    the value again and again from START, while a repetition
//                      starts at or before END
// START and END are hexadecimal 32-bit patterns (file offsets or process
// addresses); VALUE's first character picks its kind: S, M, L (a number of 1, 2
// or 4 bytes, least significant first), $ (text in the ANSI code page), or raw
// hexadecimal digits taken two by two.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keldo::EditEngine {

// The program's general number conversion: the whole text, spaces around it
// allowed, is an optional sign and decimal digits with an optional fraction, or
// "&H" and one to eight hexadecimal digits (a 32-bit pattern, so &HFFFFFFFF is
// -1). False when the text is no number.
bool NumberParse(std::string_view text, double& value);
// The number as a signed 32-bit integer, fractions rounded halves to even.
// KeldoError 13 when the text is no number, 6 when it is outside 32 bits.
std::int32_t NumberToLong(std::string_view text);

// The hex value of a number kind ("S", "M", "L", either case) or of text ("$"):
// rest is VALUE without its first character. The empty text for any other kind.
// Text goes through the ANSI code page; two digits a byte, always (KeldoError 13
// for a character with no ANSI form). KeldoError 13/6 from the number conversion.
std::string ValueToHex(std::string_view rest, std::string_view kind);
// digits padded with zeros on the left (or cut) to 2 * width digits, in place;
// returns the bytes of that value in little-endian order as hex digits.
std::string HexWidthSwap(std::string& digits, int width);

// A data line read and converted in full.
// Addresses are kept in 64 bits whatever the data line's form allows.
struct DataLine {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<std::uint8_t> value;  // the n bytes written at each repetition
};
// Reads a data line. KeldoError 5 for no "-", a ">" after the first "-", or an
// empty value (nothing after "-", "$" with no text); 13 for digits that are not
// hexadecimal or a number that is not one; 6 for a number or address past 32 bits.
DataLine DataLineRead(std::string_view line);
// VALUE's bytes, as a data line reads them: KeldoError 5 for an empty value,
// 13/6 as for a data line. Besides S, M, L, $ and raw digits, "%F" (a 4-byte
// float), "%D" (an 8-byte double) and "%Q" (an 8-byte integer, signed or
// unsigned, or "&H" and up to 16 digits), the letter in either case, little-endian.
std::vector<std::uint8_t> ValueBytesRead(std::string_view value);

// The kind of a value that is a number of its own width: 'F', 'D' or 'Q' for
// "%F", "%D", "%Q" (either case); '\0' for every other value.
char ValueNumberKind(std::string_view value);
// Bytes of that kind (4 for F, 8 for D and Q, little-endian) as the number
// they hold: "100.5", "-0.25", "-1 (18446744073709551615)". "" for too few bytes.
std::string ValueNumberText(char kind, const std::uint8_t* bytes, std::size_t count);
// The kind's name as the command line prints it: "float", "double", "int64".
const char* ValueNumberKindName(char kind);

// The bytes one data line writes. Each repetition follows the one before, so
// they form one contiguous run from start: length bytes, the value over and
// over. The last repetition may run up to n - 1 bytes past END; END below START
// writes nothing (length 0).
struct WritePlan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::vector<std::uint8_t> value;

    std::uint8_t ByteAt(std::uint64_t k) const { return value[k % value.size()]; }
    // The bytes from plan offset `offset` into buf (count bytes, within length).
    void Fill(std::uint64_t offset, std::uint8_t* buf, std::size_t count) const;
};
WritePlan WritePlanOf(const DataLine& line);
// The length of the run of repetitions from start while one starts at or
// before end (0 when end is below start); it never runs past the top of the
// 64-bit address space.
std::uint64_t WriteLength(std::uint64_t start, std::uint64_t end, std::size_t valueBytes);
inline WritePlan WritePlanOf(std::string_view line) { return WritePlanOf(DataLineRead(line)); }

}  // namespace keldo::EditEngine
