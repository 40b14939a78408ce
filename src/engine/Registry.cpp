// Reading and writing registry values by full key ("HKEY_...\subkey\path").
// The keys themselves come from platform::Os; a key object closes itself, so
// every way out of these procedures, errors included, closes what it opened.
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "engine/EditEngine.h"
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "platform/Os.h"

namespace keldo::EditEngine {
namespace {

struct FullKey {
    unsigned long root = 0;
    std::string subkey;
};

// Root name before the first "\", the subkey path after it. KeldoError 5 when
// there is no "\".
FullKey FullKeySplit(std::string_view fullKey) {
    const std::size_t p = fullKey.find('\\');
    if (p == std::string_view::npos) throw KeldoError(kErrInvalidArgument, "registry key without \\");
    return {RegistryRootHandle(fullKey.substr(0, p)), std::string(fullKey.substr(p + 1))};
}

// nullptr when the key cannot be opened. An unknown root never reaches the
// system: handle 0 is no key at all.
std::unique_ptr<platform::RegistryKey> KeyOpen(const FullKey& key, std::uint32_t access) {
    if (key.root == 0) return nullptr;
    std::unique_ptr<platform::RegistryKey> opened;
    if (platform::Sys().RegistryOpen(static_cast<std::uint32_t>(key.root), key.subkey, access, opened) != 0)
        return nullptr;
    return opened;
}

struct Value {
    std::uint32_t type = platform::kRegSz;
    std::vector<std::uint8_t> bytes;
};

// BINARY: a byte per pair of digits in the order written. An odd count gets a
// "0" in front, as data lines do ("ABC" is 0A BC), so no digit is lost.
Value BinaryValue(std::string_view data) {
    std::string digits(data.size() % 2, '0');
    digits.append(data);
    Value v{platform::kRegBinary, {}};
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = HexDigitValue(digits[i]), lo = HexDigitValue(digits[i + 1]);
        if (hi < 0 || lo < 0) throw KeldoError(kErrTypeMismatch, "BINARY data that is not hexadecimal");
        v.bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return v;
}

// DWORD: "0x" and up to eight hexadecimal digits (the registry window hands
// over exactly eight), stored least significant byte first.
Value DwordValue(std::string_view data) {
    if (data.size() < 3 || data.size() > 10 || data[0] != '0' || (data[1] != 'x' && data[1] != 'X'))
        throw KeldoError(kErrTypeMismatch, "DWORD data not of the form 0x12345678");
    std::uint32_t n = 0;
    for (char c : data.substr(2)) {
        const int d = HexDigitValue(c);
        if (d < 0) throw KeldoError(kErrTypeMismatch, "DWORD data that is not hexadecimal");
        n = n * 16 + static_cast<std::uint32_t>(d);
    }
    return {platform::kRegDword,
            {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
             static_cast<std::uint8_t>(n >> 24)}};
}

// STRING, and the empty kind (the registry window's kind for empty data, which
// is written as an empty text value). The key takes text as UTF-8 bytes without
// terminator and stores it as Windows stores text; the games that read these
// values read Shift-JIS, so a text that has no Shift-JIS form is refused with
// KeldoError 13 instead of being stored as something they cannot read.
Value StringValue(std::string_view data) {
    std::string ansi;
    if (!platform::Sys().Utf8ToAnsi(data, ansi))
        throw KeldoError(kErrTypeMismatch, "text that Shift-JIS cannot hold");
    return {platform::kRegSz, std::vector<std::uint8_t>(data.begin(), data.end())};
}

Value ValueBuild(std::string_view data, const std::string& kind) {
    const std::string k = utf8::Upper(kind);
    if (k == "BINARY") return BinaryValue(data);
    if (k == "DWORD") return DwordValue(data);
    return StringValue(data);
}

std::string DwordText(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) n |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    char buf[16];
    std::snprintf(buf, sizeof buf, "&H%08X", n);
    return buf;
}

}  // namespace

unsigned long RegistryRootHandle(std::string_view rootName) {
    static const std::pair<const char*, platform::RegistryRoot> kRoots[] = {
        {"HKEY_CLASSES_ROOT", platform::kHkeyClassesRoot},
        {"HKEY_CURRENT_CONFIG", platform::kHkeyCurrentConfig},
        {"HKEY_CURRENT_USER", platform::kHkeyCurrentUser},
        {"HKEY_DYN_DATA", platform::kHkeyDynData},
        {"HKEY_PERFORMANCE_DATA", platform::kHkeyPerformanceData},
        {"HKEY_USERS", platform::kHkeyUsers},
        {"HKEY_LOCAL_MACHINE", platform::kHkeyLocalMachine},
    };
    const std::string name = utf8::Upper(rootName);
    for (const auto& [root, handle] : kRoots)
        if (name == root) return handle;
    return 0;
}

int RegistryWrite(const std::string& fullKey, const std::string& valueName, const std::string& data,
                  const std::string& kind) {
    const FullKey key = FullKeySplit(fullKey);
    // The bytes first: data unfit for its kind fails before anything is opened.
    const Value value = ValueBuild(data, kind);
    const auto opened = KeyOpen(key, platform::kKeySetValue);
    if (!opened) return 1;
    if (opened->SetValue(valueName, value.type, value.bytes) != 0) return 1;
    return 0;
}

std::string RegistryRead(const std::string& fullKey, const std::string& valueName) {
    try {
        const FullKey key = FullKeySplit(fullKey);
        std::uint32_t type = platform::kRegNone;
        std::vector<std::uint8_t> bytes;
        {
            const auto opened = KeyOpen(key, platform::kKeyQueryValue);
            if (!opened) return {};
            // A value that cannot be read counts as a missing one.
            if (opened->QueryValue(valueName, type, bytes) != 0) type = platform::kRegNone;
        }
        switch (type) {
        case platform::kRegSz: return NullTrim(std::string(bytes.begin(), bytes.end()));  // whole, however long
        case platform::kRegDword: return DwordText(bytes);
        default: return std::string(kRegistryValueUnknown);
        }
    } catch (const KeldoError& e) {
        return std::string(kErrorTextPrefix) + std::to_string(e.Number());
    }
}

}  // namespace keldo::EditEngine
