// Delimiter and path helpers shared by every part of the program,
// and the registry access of the rewrite engine.
#pragma once
#include <string>
#include <string_view>

#include "resources/Strings.h"

namespace keldo::EditEngine {

// Characters between the first open and the first close delimiter (the open
// delimiter counts as one character). Empty when either is missing. Throws
// KeldoError 5 when the close delimiter does not stand after the open one.
std::string StrBetween(std::string_view text, std::string_view open, std::string_view close);
// Characters before the first delimiter; empty when there is none.
std::string StrBefore(std::string_view text, std::string_view delimiter);
// Characters after the first delimiter's first character; empty when there is none.
std::string StrAfter(std::string_view text, std::string_view delimiter);
// Characters before the first NUL.
std::string NullTrim(std::string_view text);

std::string PathFileName(std::string_view path);
std::string PathDirectory(std::string_view path);
std::string PathJoin(std::string_view directory, std::string_view name);

// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

// Spaces removed at both ends (only U+0020, as the code files need).
std::string Trim(std::string_view text);

// What RegistryRead returns in place of a value: for a value that is missing or
// neither text nor a 32-bit number, and (followed by the number) after a run-time error.
// Texts of the program like any other, so they come from the string table.
inline const std::string kRegistryValueUnknown = LoadStr(1230);
inline const std::string kErrorTextPrefix = LoadStr(1231);

// Registry: the root handle for a root name (upper-cased); 0 for an unknown one.
unsigned long RegistryRootHandle(std::string_view rootName);
// Writes one value; 0 when set, 1 when the key could not be opened or the value
// not set. Throws KeldoError 5 for a key without "\", 13 for data unfit for its kind.
int RegistryWrite(const std::string& fullKey, const std::string& valueName, const std::string& data,
                  const std::string& kind);
// The value as text; empty when the key cannot be opened; "不明" for a missing value
// or one of another type; "エラーです。 エラー番号 " and the number after a run-time error.
std::string RegistryRead(const std::string& fullKey, const std::string& valueName);

}  // namespace keldo::EditEngine

namespace keldo::StrCntrl {
std::string SpaceRemove(std::string_view text);
std::string TabRemove(std::string_view text);
std::string CrLfRemove(std::string_view text);
std::string QuoteRemove(std::string_view text);
}  // namespace keldo::StrCntrl

namespace keldo::DclAPI {
std::string WindowsDirectoryGet();
}  // namespace keldo::DclAPI
