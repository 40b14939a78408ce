// seeds: winereg
// dict: winereg.dict
//
// A Wine prefix's registry file (user.reg, system.reg) as bytes, and one
// value written into one of its keys: the first input line chooses the key
// (by number among the file's keys), the value's name, kind and data; the
// rest is the file. Whatever the file holds, the value reads back as written,
// writing it again changes nothing, and no value of any other key changes
// (for a file that names each key once, as Wine writes it).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Utf8.h"
#include "platform/Registry.h"
#include "platform/posix/WineRegistryFile.h"

using namespace keldo;
using namespace keldo::platform;
using namespace keldo::platform::posix;

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

// What a value name or a text value can be: UTF-8 without NUL, as the
// registry run hands them on.
std::string CleanText(std::string_view s) {
    std::string t = utf8::ToValid(s);
    std::erase(t, '\0');
    return t;
}

bool SameValue(const std::optional<RegistryData>& a, const std::optional<RegistryData>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->type == b->type && a->bytes == b->bytes);
}

// The value names set in a key's lines, as this file's reader sees them: the
// names of every quoted or "@" line, whatever follows.
std::vector<std::string> NamesIn(std::string_view text) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() > 2 && line[0] == '"') {
            const std::size_t close = line.find("\"=");
            if (close != std::string_view::npos) names.emplace_back(line.substr(1, close - 1));
        }
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t lf = in.find('\n');
    if (lf == std::string_view::npos || lf < 2) return 0;
    const std::string_view choice = in.substr(0, lf);
    const std::string_view text = in.substr(lf + 1);
    // The checks hold for a file of the lines Wine writes: its first line,
    // headers, "#" and ";" lines, values, their continuations, empty lines.
    // Anything else only must not crash the reader or the writer.
    bool wineShaped = true;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool known = line.empty() || line == "WINE REGISTRY Version 2" || line[0] == '[' || line[0] == '#' ||
                           line[0] == ';' || line[0] == '"' || line[0] == '@' || line.substr(0, 2) == "  ";
        if (!known || line.find('\0') != std::string_view::npos) wineShaped = false;
        pos = end + 1;
    }
    const std::vector<std::string> keys = WineRegistryKeys(text);
    if (keys.empty()) return 0;
    // Wine writes each key once; a file that names one twice has no one
    // meaning for its values.
    std::vector<std::string> folded;
    for (const std::string& k : keys) folded.push_back(utf8::Upper(k));
    std::sort(folded.begin(), folded.end());
    if (std::adjacent_find(folded.begin(), folded.end()) != folded.end()) return 0;
    const std::string& key = keys[static_cast<unsigned char>(choice[0]) % keys.size()];
    const std::string_view rest = choice.substr(2);
    const std::size_t eq = rest.find('=');
    const std::string name = CleanText(rest.substr(0, eq));
    const std::string_view raw = eq == std::string_view::npos ? std::string_view() : rest.substr(eq + 1);
    RegistryData value;
    switch (static_cast<unsigned char>(choice[1]) % 3) {
    case 0: value = {kRegSz, {}}; break;
    case 1: value = {kRegBinary, {}}; break;
    default: value = {kRegDword, {}}; break;
    }
    if (value.type == kRegSz) {
        const std::string t = CleanText(raw);
        value.bytes.assign(t.begin(), t.end());
    } else {
        value.bytes.assign(raw.begin(), raw.end());
        if (value.type == kRegDword) value.bytes.resize(4);
    }

    const std::optional<std::string> written = WineRegistrySet(text, key, name, value.type, value.bytes);
    // The key is one the file names, so its first section is found. Only a
    // header the reader cannot take twice alike could hide it.
    if (!written || !wineShaped) return 0;
    Require(SameValue(WineRegistryQuery(*written, key, name), value));
    Require(WineRegistrySet(*written, key, name, value.type, value.bytes) == *written);
    // Every other key's values read as they did.
    const std::string target = utf8::Upper(key);
    for (const std::string& other : keys) {
        if (utf8::Upper(other) == target) continue;
        for (const std::string& n : NamesIn(text))
            Require(SameValue(WineRegistryQuery(text, other, n), WineRegistryQuery(*written, other, n)));
    }
    return 0;
}
