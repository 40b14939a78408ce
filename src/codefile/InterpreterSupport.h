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

// The line at pos of CodeLineTable. KeldoError 9 outside the table, so a walk
// that runs past the sentinel ends at the table's bound instead of reading on.
const std::string& CodeLineAt(std::int32_t pos);
// Moves CodeLinePos to the next line; KeldoError 9 beyond the last slot.
void CodeLineAdvance();

// Stores a data line at DataLinePos and advances it; KeldoError 9 beyond slot 100.
void DataLineStore(const std::string& line);
// Stores the sentinel at DataLinePos without advancing, so a later block
// continues the list over it; KeldoError 9 beyond slot 100.
void DataLineEndMark();

// Every load starts from an empty header: a value left over from an earlier
// code file (a checksum field, a time stamp, a target name) must never apply
// to the file loaded now.
void CodeHeaderClear();

// The refusal box of the interpreters: text id, "コードファイルエラー", exclamation, OK.
void Refuse(LoadContext& ctx, int textId);

// The final check of every interpreter: data lines first, then the name the
// target kind needs. False after the refusal message has been shown.
bool Complete(LoadContext& ctx, int kind, bool dataRead);

// The check of an OS_TYPE value (already trimmed) against HostOsName. False
// after the refusal message has been shown.
bool OsAllows(LoadContext& ctx, const std::string& wanted);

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
// (value × 10^scale). KeldoError 6 when it does not fit 32 bits; the timer
// itself refuses what it cannot take (a negative interval: KeldoError 5).
void TimerIntervalSet(LoadContext& ctx, std::string_view text, int scale);

}  // namespace keldo::DclKeldo::detail
