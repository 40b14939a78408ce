// What the four code-file interpreters share: walking the line table within
// its bounds, filling the data-line table, the refusal message, the operating-
// system check and the reading of the numbers that header lines carry.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codefile/DclKeldo.h"

namespace keldo::DclKeldo::detail {

// The interpreters' walk over a line table: the line at the cursor and the
// moves on. KeldoError 9 outside the table, so a walk that runs past the
// sentinel ends at the table's bound instead of reading on.
class Walk {
public:
    Walk(const CodeLines& lines, std::int32_t pos) : m_lines(lines), CodeLinePos(pos) {}
    const std::string& Line() const;
    void Advance();
    bool AtEnd() const { return Line() == kSentinel; }

private:
    const CodeLines& m_lines;

public:
    std::int32_t CodeLinePos;
};

// Stores a data line at DataLinePos and advances it; KeldoError 9 beyond slot 100.
void DataLineStore(CodeFile& file, const std::string& line);
// Stores the sentinel at DataLinePos without advancing, so a later block
// continues the list over it; KeldoError 9 beyond slot 100.
void DataLineEndMark(CodeFile& file);

// The refusal box of the interpreters: text id, "コードファイルエラー", exclamation, OK.
void Refuse(LoadContext& ctx, int textId);

// The final check of every interpreter: data lines first, then the name the
// target kind needs. False after the refusal message has been shown.
bool Complete(LoadContext& ctx, const CodeFile& file, int kind, bool dataRead);

// The check of an OS_TYPE value (already trimmed) against the host's family.
// False after the refusal message has been shown.
bool OsAllows(LoadContext& ctx, const std::string& wanted);

// True when a path that a code file puts below a folder stays in it: no ".."
// component, no drive letter or other ":", no "\\server" name, nothing
// absolute. The folder is the install folder or a folder macro's.
bool StaysInFolder(std::string_view tail);

// True when the line begins with a label ("HP:"): it holds a ":" and none of
// the value marks stands before that colon. A colon behind a value mark
// belongs to the value (a path "Path-C:\Games", a text "1000-$A:B").
bool HasLabel(std::string_view line, std::string_view valueMarks);

// The number a header value begins with (leading spaces, an optional sign,
// digits with an optional fraction, or "&H" and hexadecimal digits; reading
// stops at the first character that cannot continue it; no number is 0),
// multiplied by 10^scale and rounded to a whole number, halves to the even
// neighbour. Worked out on the decimal digits themselves, so "2.5" seconds are
// exactly 2500 ms and "0.0025" exactly 2.5 before rounding. nullopt when the
// result is beyond what 64 bits hold.
std::optional<long long> RoundedNumber(std::string_view text, int scale);

// The number of a header value as milliseconds for the memory window's timer
// (value × 10^scale). KeldoError 6 when it does not fit 32 bits, 5 for a
// negative interval, which the timer does not take.
void TimerIntervalSet(CodeFile& file, std::string_view text, int scale);
// The same for an interval already in milliseconds.
void TimerIntervalSet(CodeFile& file, long long milliseconds);

}  // namespace keldo::DclKeldo::detail
