// The code file the authoring window writes: the tagged format, from the
// window's fields, and the field checks that need no window.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldo::CodeFileWriter {

// The authoring kinds (CodeEditKind).
enum Kind : std::int16_t { kSaveFile = 0, kProcess = 1, kRegistry = 2 };

// What goes into one code file: the texts of the window's ten fields (0 the
// target word, 1 the name, 2 the code text, 3 to 9 the optional tags) and the
// selected operating-system option (0 both, 1 Win9X, 2 Win2000).
struct Fields {
    std::int16_t kind = kSaveFile;
    std::array<std::string, 10> text;
    int osOption = 0;
};

// The whole file as UTF-8 text, every line ended by CR LF; fields as typed.
// The checksum field gives "#CHECKSUM_ADDRESS_BYTE:" for ADDR-BYTES and
// "#CHECKSUM:" for a checksum line ("KIND [ORDER] FIELD [RANGE]"); several,
// separated by ";", give one line each in that order.
std::string CodeFileText(const Fields& fields);

// What the checksum field holds.
enum class ChecksumFieldText {
    Empty,
    Accepted,     // each part ADDR-BYTES (at most one) or a checksum line
    Malformed,    // a part that is neither
    UnsoundOrder, // checksum lines whose later field lies in an earlier one's range
};
ChecksumFieldText ChecksumFieldCheck(std::string_view text);

// True when the text is a number from 1 to 99 for the general number
// conversion (spaces at either end allowed).
bool RateAccepted(std::string_view text);

// The time stamp in the code files' form "yy/mm/dd hh:mm", from a date with an
// optional time: "yy/mm/dd hh:mm", "yyyy/mm/dd hh:mm[:ss]", the same with "-"
// between the date's parts, and a date alone (midnight). Month, day, hour and
// minute may have one digit. nullopt when the text is no real date and time.
std::optional<std::string> TimeStampNormalize(std::string_view text);

// How many lines of the written file the loader takes in (not empty, no comment).
int SignificantLines(std::string_view fileText);

// The text without the spaces (U+0020) at either end.
std::string TrimSpaces(std::string_view text);

}  // namespace keldo::CodeFileWriter
