// Delimiter and path helpers shared by every part of the program,
// and the registry access of the rewrite engine.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"
#include "platform/System.h"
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

// Registry: the root key a root name stands for (upper-cased); none for an unknown one.
std::optional<platform::RegistryRoot> RegistryRootOf(std::string_view rootName);
// A full key ("HKEY_...\subkey\path") taken apart: the root (none for a root
// name outside the table) and the subkey path. KeldoError 5 without "\".
struct FullKey {
    std::optional<platform::RegistryRoot> root;
    std::string subkey;
};
FullKey FullKeySplit(std::string_view fullKey);
// The key opened; nullptr when it cannot be (an unknown root never reaches the system).
std::unique_ptr<platform::RegistryKey> RegistryKeyOpen(platform::Registry& registry, const FullKey& key,
                                                       platform::RegistryAccess access);
// A value's registry type and bytes for its kind ("BINARY", "DWORD", "STRING",
// any case; any other kind is stored as text). KeldoError 13 for data unfit for its kind.
struct RegistryValueBytes {
    std::uint32_t type = platform::kRegSz;
    std::vector<std::uint8_t> bytes;
};
RegistryValueBytes RegistryValueBuild(std::string_view data, const std::string& kind);

// Writes one value; 0 when set, 1 when the key could not be opened or the value
// not set. Throws KeldoError 5 for a key without "\", 13 for data unfit for its kind.
[[nodiscard]] int RegistryWrite(platform::Registry& registry, const std::string& fullKey, const std::string& valueName, const std::string& data,
                  const std::string& kind);
// The value as text; empty when the key cannot be opened; "不明" for a missing value
// or one of another type; "エラーです。 エラー番号 " and the number after a run-time error.
std::string RegistryRead(platform::Registry& registry, const std::string& fullKey, const std::string& valueName);

}  // namespace keldo::EditEngine

namespace keldo::StrCntrl {
std::string SpaceRemove(std::string_view text);
std::string TabRemove(std::string_view text);
std::string CrLfRemove(std::string_view text);
std::string QuoteRemove(std::string_view text);
}  // namespace keldo::StrCntrl

namespace keldo::DclAPI {
std::string WindowsDirectoryGet(platform::System& system);
}  // namespace keldo::DclAPI
