// Reading and writing registry values by full key ("HKEY_...\subkey\path").
// The keys themselves come from platform::Registry; a key object closes itself, so
// every way out of these procedures, errors included, closes what it opened.
#include "engine/Registry.h"

#include "base/Hex.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/EditEngine.h"
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "platform/Text.h"

namespace keldo::EditEngine {
namespace {

using Value = RegistryValueBytes;

// BINARY: a byte per pair of digits in the order written. An odd count gets a
// "0" in front, as data lines do ("ABC" is 0A BC), so no digit is lost.
Value BinaryValue(std::string_view data) {
    std::string digits(data.size() % 2, '0');
    digits.append(data);
    Value v{platform::kRegBinary, {}};
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hex::DigitValue(digits[i]), lo = hex::DigitValue(digits[i + 1]);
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
        const int d = hex::DigitValue(c);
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
    if (!platform::Utf8ToAnsi(data, ansi))
        throw KeldoError(kErrTypeMismatch, "text that Shift-JIS cannot hold");
    return {platform::kRegSz, std::vector<std::uint8_t>(data.begin(), data.end())};
}


std::string DwordText(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) n |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return "&H" + hex::Number(n, 8);
}

// A key name as the registry compares it: Windows upper-cases both sides, so
// ASCII letters match either way and so do "ı" and "ſ", which it upper-cases to
// I and S. The places below are ASCII, so folding to lower case is enough.
std::string FoldedName(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i + 1 < name.size() && c == 0xC4 && static_cast<unsigned char>(name[i + 1]) == 0xB1) {
            folded += 'i', ++i;  // U+0131 dotless i
        } else if (i + 1 < name.size() && c == 0xC5 && static_cast<unsigned char>(name[i + 1]) == 0xBF) {
            folded += 's', ++i;  // U+017F long s
        } else {
            folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        }
    }
    return folded;
}

// The subkey's names as the registry resolves them, from the hive's top (HKCU
// and HKLM alike, since the same places are read from both): empty names
// (repeated, leading or trailing "\") go, the name ends at a NUL as a W call
// ends it, a user's hive under HKEY_USERS is that user's HKEY_CURRENT_USER (its
// "<sid>_Classes" hive that user's Software\Classes), HKEY_CLASSES_ROOT is
// Software\Classes, and the 32-bit view is the same place as the 64-bit one.
std::vector<std::string> ResolvedNames(platform::RegistryRoot root, std::string_view subkey) {
    subkey = subkey.substr(0, subkey.find('\0'));
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= subkey.size(); ++i) {
        if (i < subkey.size() && subkey[i] != '\\') continue;
        if (i > start) names.push_back(FoldedName(subkey.substr(start, i - start)));
        start = i + 1;
    }
    using platform::RegistryRoot;
    if (root == RegistryRoot::Users && !names.empty()) {
        const std::string hive = names.front();
        names.erase(names.begin());
        if (hive.ends_with("_classes")) names.insert(names.begin(), {"software", "classes"});
    } else if (root == RegistryRoot::ClassesRoot) {
        names.insert(names.begin(), {"software", "classes"});
    } else if (root == RegistryRoot::CurrentConfig) {
        names.insert(names.begin(), {"system", "currentcontrolset", "hardware profiles", "current"});
    }
    std::erase(names, std::string("wow6432node"));
    return names;
}

// The places Windows starts things from, as resolved names ("*": any one name).
// A key at or below one of them is one of them.
constexpr const char* kStartPlaces[] = {
    R"(software\microsoft\windows\currentversion\run)",
    R"(software\microsoft\windows\currentversion\runonce)",
    R"(software\microsoft\windows\currentversion\runonceex)",
    R"(software\microsoft\windows\currentversion\runservices)",
    R"(software\microsoft\windows\currentversion\runservicesonce)",
    R"(software\microsoft\windows\currentversion\policies\explorer\run)",
    R"(software\microsoft\windows\currentversion\explorer\shellexecutehooks)",
    R"(software\microsoft\windows\currentversion\explorer\browser helper objects)",
    // The Startup folder's place: moved, it starts whatever lies in the new one.
    R"(software\microsoft\windows\currentversion\explorer\shell folders)",
    R"(software\microsoft\windows\currentversion\explorer\user shell folders)",
    R"(software\microsoft\windows\currentversion\shellserviceobjectdelayload)",
    R"(software\microsoft\windows nt\currentversion\winlogon)",
    R"(software\microsoft\windows nt\currentversion\windows)",  // AppInit_DLLs, load, run
    R"(software\microsoft\windows nt\currentversion\image file execution options)",
    R"(software\microsoft\windows nt\currentversion\silentprocessexit)",
    R"(software\microsoft\windows nt\currentversion\terminal server\install)",
    R"(software\microsoft\active setup\installed components)",
    R"(software\microsoft\command processor)",  // AutoRun
    R"(system\*\services)",
    R"(system\*\control\session manager)",  // BootExecute, KnownDLLs, AppCertDlls
    R"(environment)",                       // UserInitMprLogonScript
};

// Below Software\Classes, a key with one of these names on its way runs
// something: a verb's command line, a shell extension, a COM server.
constexpr const char* kClassesStartNames[] = {"shell",         "shellex",         "clsid",        "appid",
                                              "inprocserver32", "localserver32",  "inprochandler32",
                                              "inprocserver",  "localserver",     "ddeexec"};

bool AtOrBelow(const std::vector<std::string>& names, std::string_view place) {
    std::size_t i = 0, start = 0;
    for (std::size_t end = 0; end <= place.size(); ++end) {
        if (end < place.size() && place[end] != '\\') continue;
        const std::string_view want = place.substr(start, end - start);
        if (i >= names.size() || (want != "*" && names[i] != want)) return false;
        ++i, start = end + 1;
    }
    return true;
}

// Below Software, the subtrees that belong to the system and not to a maker's
// games: Windows and Wine read them (settings, file types and COM servers,
// group policy, Wine's own DLL overrides, default programs), and Khronos and
// ODBC list drivers that every program loads.
constexpr const char* kSystemSoftware[] = {"microsoft", "classes", "policies", "wine", "clients",
                                           "registeredapplications", "khronos", "odbc"};

// Microsoft is also a game maker: its own games keep their settings under
// Software\Microsoft (Windows 7's games under "Microsoft Games", Minesweeper,
// Windows' and Wine's alike, under "winmine"). Nothing of the system reads
// these two keys, so they are a game's own data like any maker's.
constexpr const char* kMicrosoftGames[] = {R"(software\microsoft\microsoft games)", R"(software\microsoft\winmine)"};

}  // namespace

bool RegistryKeyIsGameData(std::string_view fullKey) {
    const std::size_t p = fullKey.find('\\');
    if (p == std::string_view::npos) return true;
    const auto root = RegistryRootOf(fullKey.substr(0, p));
    if (!root) return true;
    using platform::RegistryRoot;
    if (*root != RegistryRoot::CurrentUser && *root != RegistryRoot::LocalMachine && *root != RegistryRoot::Users)
        return false;
    const std::vector<std::string> names = ResolvedNames(*root, fullKey.substr(p + 1));
    if (names.size() < 2 || names[0] != "software") return false;
    for (const char* place : kMicrosoftGames)
        if (AtOrBelow(names, place)) return true;
    for (const char* system : kSystemSoftware)
        if (names[1] == system) return false;
    return true;
}

std::string RegistryKeyRefusalText(const std::string& fullKey) {
    if (RegistryKeyStartsPrograms(fullKey)) return RegistryKeyStartsProgramsText(fullKey);
    if (!RegistryKeyIsGameData(fullKey)) return LoadStr(1281) + "\r\n" + fullKey;
    return {};
}

bool RegistryKeyStartsPrograms(std::string_view fullKey) {
    const std::size_t p = fullKey.find('\\');
    if (p == std::string_view::npos) return false;
    const auto root = RegistryRootOf(fullKey.substr(0, p));
    if (!root) return false;
    const std::vector<std::string> names = ResolvedNames(*root, fullKey.substr(p + 1));
    for (const char* place : kStartPlaces)
        if (AtOrBelow(names, place)) return true;
    if (AtOrBelow(names, R"(software\classes)"))
        for (std::size_t i = 2; i < names.size(); ++i)
            for (const char* name : kClassesStartNames)
                if (names[i] == name) return true;
    return false;
}

std::string RegistryKeyStartsProgramsText(const std::string& fullKey) { return LoadStr(1280) + "\r\n" + fullKey; }

FullKey FullKeySplit(std::string_view fullKey) {
    const std::size_t p = fullKey.find('\\');
    if (p == std::string_view::npos) throw KeldoError(kErrInvalidArgument, "registry key without \\");
    return {RegistryRootOf(fullKey.substr(0, p)), std::string(fullKey.substr(p + 1))};
}

std::unique_ptr<platform::RegistryKey> RegistryKeyOpen(platform::Registry& registry, const FullKey& key,
                                                       platform::RegistryAccess access) {
    if (!key.root) return nullptr;
    try {
        return registry.RegistryOpen(*key.root, key.subkey, access);
    } catch (const KeldoError&) {
        return nullptr;
    }
}

RegistryValueBytes RegistryValueBuild(std::string_view data, const std::string& kind) {
    const std::string k = utf8::Upper(kind);
    if (k == "BINARY") return BinaryValue(data);
    if (k == "DWORD") return DwordValue(data);
    return StringValue(data);
}

std::optional<platform::RegistryRoot> RegistryRootOf(std::string_view rootName) {
    using platform::RegistryRoot;
    static const std::pair<const char*, RegistryRoot> kRoots[] = {
        {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
        {"HKEY_CURRENT_CONFIG", RegistryRoot::CurrentConfig},
        {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
        {"HKEY_DYN_DATA", RegistryRoot::DynData},
        {"HKEY_PERFORMANCE_DATA", RegistryRoot::PerformanceData},
        {"HKEY_USERS", RegistryRoot::Users},
        {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
    };
    const std::string name = utf8::Upper(rootName);
    for (const auto& [text, root] : kRoots)
        if (name == text) return root;
    return std::nullopt;
}

std::string RegistryRead(platform::Registry& registry, const std::string& fullKey, const std::string& valueName) {
    try {
        const FullKey key = FullKeySplit(fullKey);
        platform::RegistryData value;
        {
            const auto opened = RegistryKeyOpen(registry, key, platform::RegistryAccess::QueryValue);
            if (!opened) return {};
            try {
                value = opened->QueryValue(valueName);
            } catch (const KeldoError& e) {
                // A value the system will not give (not there, or refused)
                // reads as one of no known type; any other error says its number.
                if (e.SystemCode() == 0) throw;
            }
        }
        switch (value.type) {
        case platform::kRegSz: return NullTrim(std::string(value.bytes.begin(), value.bytes.end()));  // whole, however long
        case platform::kRegDword: return DwordText(value.bytes);
        default: return std::string(kRegistryValueUnknown);
        }
    } catch (const KeldoError& e) {
        return std::string(kErrorTextPrefix) + std::to_string(e.Number());
    }
}

}  // namespace keldo::EditEngine
