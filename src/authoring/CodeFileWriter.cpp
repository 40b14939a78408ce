/*
 * Turns the authoring window's fields into the tagged code-file text, and holds the field checks
 * that need no window. CodeFileText writes a fixed order: the header, the kind's name line, the
 * code block, then each non-empty optional field. The checksum field is split into one line per
 * part only after ChecksumFieldCheck accepts it, and both rely on ChecksumParts and
 * IsAddressBytes. TimeStampNormalize parses a date with an optional time by hand with Digits and
 * Take, checks it against the calendar, and passes the result to the engine's formatter.
 */
#include "authoring/CodeFileWriter.h"

#include <cctype>
#include <vector>

#include "codefile/DclKeldo.h"
#include "engine/Checksum.h"
#include "engine/TimeStamp.h"
#include "engine/ValueEncoding.h"

namespace keldo::CodeFileWriter {
namespace {

constexpr const char* kCrLf = "\r\n";

// The optional tags, by field, in the order they are written.
constexpr std::array<const char*, 7> kOptionalTags = {
    "#REFRESH_RATE:", "#SLEEP_TIME:", "#REGKEY_INSTALL_PATH:", "#REGDATA_INSTALL_PATH:",
    "#SAVE_DIR:",     "#CHECKSUM_ADDRESS_BYTE:", "#TIME_STAMP:"};
// Index of the checksum field in Fields::text. Optional fields start at index 3, so this lines up
// with the sixth entry of kOptionalTags.
constexpr std::size_t kChecksumField = 8;

// The checksum field's parts, blanks at their ends removed; empty parts skipped.
std::vector<std::string> ChecksumParts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t semicolon = text.find(';', from);
        // With no semicolon left, npos as the length takes the rest of the text. Example: "A-4;
        // ;B" gives "A-4" and "B", and the blank middle part is dropped.
        std::string_view part = text.substr(from, semicolon == std::string_view::npos ? semicolon : semicolon - from);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
        if (!part.empty()) parts.emplace_back(part);
        if (semicolon == std::string_view::npos) return parts;
        from = semicolon + 1;
    }
}

// Today's form: the hexadecimal address, "-", the width in bytes (1 to 8).
bool IsAddressBytes(std::string_view part) {
    const std::size_t dash = part.find('-');
    // At least one character must come before the first dash and exactly one after it: "1F40-4"
    // passes, while "-4", "1F40-12" and "1F40-9" do not.
    if (dash == 0 || dash == std::string_view::npos || dash + 2 != part.size()) return false;
    for (std::size_t i = 0; i < dash; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(part[i]))) return false;
    return part[dash + 1] >= '1' && part[dash + 1] <= '8';
}

// Indexed by osOption: 0 both systems, 1 Win9X, 2 Win2000.
constexpr std::array<const char*, 3> kOsLines = {"#OS_TYPE:WIN2K|WIN9X", "#OS_TYPE:WIN9X", "#OS_TYPE:WIN2K"};

// Reads 1 to maxDigits decimal digits at pos.
std::optional<int> Digits(std::string_view s, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits) {
    const std::size_t start = pos;
    int value = 0;
    // Reading stops at maxDigits, so a longer run leaves a digit at pos, which the check below
    // refuses: with a limit of 4, "20245" fails.
    while (pos < s.size() && pos - start < maxDigits && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    const std::size_t n = pos - start;
    if (n < minDigits) return std::nullopt;
    // More digits than the part may have is no date.
    if (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) return std::nullopt;
    return value;
}

bool Take(std::string_view s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February has 29 days in 2000 (divisible by 400) but 28 in 1900 (divisible by 100 only).
    return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::string TrimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    // Only U+0020 is trimmed, so tabs stay. A text made only of spaces gives an empty string.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string CodeFileText(const Fields& f) {
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += kCrLf;
    };
    line("#KELDO_FILE:");
    line("#TARGET:" + f.text[0]);
    switch (f.kind) {
    case kSaveFile: line("#FILE:" + f.text[1]); break;
    case kProcess:
        line("#PROCESS:" + f.text[1]);
        // An osOption outside 0 to 2 falls back to the first line, both systems.
        line(kOsLines[f.osOption >= 0 && f.osOption < 3 ? static_cast<std::size_t>(f.osOption) : 0]);
        break;
    // Any kind other than the save file and the process is written as a registry key.
    default: line("#REGISTRY:" + f.text[1]); break;
    }
    line("#CODE_START:");
    // The code text as typed, its lines already separated by CR LF.
    line(f.text[2]);
    line("#CODE_END:");
    for (std::size_t i = 0; i < kOptionalTags.size(); ++i) {
        if (f.text[i + 3].empty()) continue;
        // A checksum field that is not accepted is written whole, as typed, under the table's own
        // tag.
        if (i + 3 != kChecksumField || ChecksumFieldCheck(f.text[i + 3]) != ChecksumFieldText::Accepted) {
            line(kOptionalTags[i] + f.text[i + 3]);
            continue;
        }
        for (const std::string& part : ChecksumParts(f.text[i + 3]))
            line((IsAddressBytes(part) ? "#CHECKSUM_ADDRESS_BYTE:" : "#CHECKSUM:") + part);
    }
    return out;
}

ChecksumFieldText ChecksumFieldCheck(std::string_view text) {
    const std::vector<std::string> parts = ChecksumParts(text);
    if (parts.empty()) return ChecksumFieldText::Empty;
    std::vector<EditEngine::ChecksumTag> tags;
    // Counts the address-byte parts. Every other part must read as a checksum line, and the first
    // part that does not makes the whole field Malformed.
    int additive = 0;
    for (const std::string& part : parts) {
        if (IsAddressBytes(part)) {
            ++additive;
        } else if (auto tag = EditEngine::ChecksumTagRead(part)) {
            tags.push_back(std::move(*tag));
        } else {
            return ChecksumFieldText::Malformed;
        }
    }
    // The code file keeps one additive checksum: a second would replace the first.
    if (additive > 1) return ChecksumFieldText::Malformed;
    if (EditEngine::ChecksumOrderBreach(tags)) return ChecksumFieldText::UnsoundOrder;
    return ChecksumFieldText::Accepted;
}

bool RateAccepted(std::string_view text) {
    double value = 0;
    // Both bounds are inclusive: 1 and 99 pass, 0.5 and 100 do not.
    return EditEngine::NumberParse(text, value) && value >= 1 && value <= 99;
}

std::optional<std::string> TimeStampNormalize(std::string_view text) {
    const std::string s = TrimSpaces(text);
    std::size_t pos = 0;
    const std::size_t yearStart = pos;
    const auto year = Digits(s, pos, 2, 4);
    const std::size_t yearDigits = pos - yearStart;
    // Three-digit years are refused, so only two- and four-digit years reach the century rule
    // below.
    if (!year || yearDigits == 3) return std::nullopt;
    if (pos >= s.size() || (s[pos] != '/' && s[pos] != '-')) return std::nullopt;
    // The first separator fixes the one between month and day: "24/1-5" fails.
    const char sep = s[pos++];
    const auto month = Digits(s, pos, 1, 2);
    if (!month || !Take(s, pos, sep)) return std::nullopt;
    const auto day = Digits(s, pos, 1, 2);
    if (!day) return std::nullopt;

    platform::LocalDateTime t;
    // Two-digit years as the system's date conversion reads them: 00-29 this century.
    t.year = yearDigits == 2 ? (*year < 30 ? 2000 + *year : 1900 + *year) : *year;
    t.month = *month;
    t.day = *day;
    if (pos < s.size()) {
        if (!Take(s, pos, ' ')) return std::nullopt;
        // Any run of spaces may separate the date and the time, as in "2024-1-5   9:05".
        while (Take(s, pos, ' ')) {
        }
        const auto hour = Digits(s, pos, 1, 2);
        if (!hour || !Take(s, pos, ':')) return std::nullopt;
        const auto minute = Digits(s, pos, 1, 2);
        if (!minute) return std::nullopt;
        t.hour = *hour;
        t.minute = *minute;
        if (Take(s, pos, ':')) {
            const auto second = Digits(s, pos, 1, 2);
            if (!second) return std::nullopt;
            t.second = *second;
        }
        if (pos != s.size()) return std::nullopt;
    }
    // Ranges are checked only after parsing: "24/2/30" and "24/1/5 24:00" parse but are refused
    // here.
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return EditEngine::TimeStampFormat(t);
}

int SignificantLines(std::string_view fileText) {
    int count = 0;
    // Counts each line the loader's own walk reports, so the count follows the same rules it
    // applies.
    DclKeldo::ForEachSignificantLine(fileText, [&count](std::string_view) { ++count; });
    return count;
}

}  // namespace keldo::CodeFileWriter
