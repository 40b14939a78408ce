// UTF-8 helpers. Text inside the program is UTF-8; where the program counts
// characters (lengths, "the last N characters") it counts code points.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace keldo::utf8 {

// The length of the sequence a lead byte announces: 1 for ASCII, 2 to 4 for a
// lead byte of well-formed UTF-8, 1 for any other byte (it stands alone).
std::size_t LeadLength(unsigned char lead);
// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValid(std::string_view s);
// The text with every byte that is not part of well-formed UTF-8 turned into
// U+FFFD, so what comes out is always valid UTF-8.
std::string ToValid(std::string_view s);
// True when some byte is outside ASCII.
bool HasNonAscii(std::string_view s);
// Number of code points (invalid bytes count one each).
std::size_t Length(std::string_view s);
// The last n code points (the whole text when it is shorter).
std::string Right(std::string_view s, std::size_t n);
// ASCII letters to capitals; everything else (kana, full-width letters) unchanged,
// the way the tag and key comparisons of code files treat letter case.
std::string Upper(std::string_view s);
// Removes the UTF-8 byte order mark at the start, if present.
std::string_view StripBom(std::string_view s);
// Code points <-> UTF-8
std::u32string Decode(std::string_view s);
std::string Encode(std::u32string_view s);
void Append(std::string& out, char32_t cp);
// UTF-16 code units <-> UTF-8 (Wine's registry files, the system's wide
// text): a surrogate pair is one code point; an unpaired surrogate reads as
// U+FFFD, as the system's own conversion gives it.
std::u16string ToUtf16(std::string_view s);
std::string FromUtf16(std::u16string_view units);

}  // namespace keldo::utf8
