// Registry values by full key ("HKEY_...\subkey\path"): the key and the bytes
// the registry run writes, and reading a value (the tagged format's install folder).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"
#include "resources/Strings.h"

namespace keldo::EditEngine {

// What RegistryRead returns in place of a value: for a value that is missing or
// neither text nor a 32-bit number. A text of the program like any other, so it
// comes from the string table.
inline const std::string kRegistryValueUnknown = LoadStr(1230);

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

// True when the key is, or lies below, a place from which Windows starts
// programs, libraries or commands by itself (Run keys, Winlogon, services, shell
// commands and COM servers, ...). The key is taken as the registry resolves it:
// letter case, repeated and trailing "\", the 32-bit view (Wow6432Node), a user's
// hive under HKEY_USERS and HKEY_CLASSES_ROOT's merged view all reach the same
// place. A key the program would not open (no "\", an unknown root) is none.
bool RegistryKeyStartsPrograms(std::string_view fullKey);
// The refusal of such a key: why, then the key as the code file names it.
std::string RegistryKeyStartsProgramsText(const std::string& fullKey);

// True when the key lies where games keep their own data: Software\<maker>
// and below, of HKEY_CURRENT_USER, of a user's hive under HKEY_USERS or of
// HKEY_LOCAL_MACHINE (its 32-bit view too), and not one of the subtrees there
// that Windows or Wine itself reads (Microsoft, Classes, Policies, Wine, ...).
// Taken as the registry resolves it, as above. A key the program would not
// open (no "\", an unknown root) is no place at all and counts as one.
bool RegistryKeyIsGameData(std::string_view fullKey);

// Why a code file may not write the key, a text for the box; empty when it
// may. The places that start programs say so; any other place outside the
// games' own keys says where a code file may write.
std::string RegistryKeyRefusalText(const std::string& fullKey);

// The value as text; empty when the key cannot be opened; "不明" for a missing value
// or one of another type; "エラーです。 エラー番号 " and the number after a run-time error.
std::string RegistryRead(platform::Registry& registry, const std::string& fullKey, const std::string& valueName);

}  // namespace keldo::EditEngine
