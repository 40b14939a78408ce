// The text files a Wine prefix keeps its registry in (user.reg for
// HKEY_CURRENT_USER, system.reg for HKEY_LOCAL_MACHINE): the value of a key,
// read as Wine itself reads it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace keldo::platform::posix {

// The value `name` (empty: the key's default value, "@") of the key `key`
// (relative to the file's root, backslashes between its parts, any letter
// case), from the file's text; nullopt when the key or the value is not there.
// Text values (strings, str(N):, hex(2)/(7) in UTF-16) come back as UTF-8
// without their terminator, DWORDs as 4 little-endian bytes, others raw.
// Whether the file holds the key (same rules for its name).
bool WineRegistryKeyExists(std::string_view text, const std::string& key);

// The keys the file names, in its order, each as its header names it.
std::vector<std::string> WineRegistryKeys(std::string_view text);

// The key that is a link (Wine's "#link": its SymbolicLinkValue names another
// key) among `key` and the keys on its way, as the file names it; nullopt
// when there is none. Writing through such a key is refused: the values would
// land in the link itself, where nothing reads them, or replace the link.
std::optional<std::string> WineRegistryLinkOnTheWay(std::string_view text, const std::string& key);

std::optional<RegistryData> WineRegistryQuery(std::string_view text, const std::string& key, const std::string& name);

// The file's text with the value `name` (empty: "@") of the key `key` set to
// `type` and `bytes` (text types as UTF-8 without terminator, as SetValue takes
// them), written as Wine writes it; only that value's lines change (a new
// value goes after the key's last line). nullopt when the file has no such key.
std::optional<std::string> WineRegistrySet(std::string_view text, const std::string& key, const std::string& name,
                                           std::uint32_t type, const std::vector<std::uint8_t>& bytes);

}  // namespace keldo::platform::posix
