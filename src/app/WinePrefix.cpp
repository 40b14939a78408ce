/*
 * Works out which Wine prefix the command line should use. It gathers Steam library folders from
 * three usual install places and from the libraryfolders.vdf of each. It then looks in every
 * library for the app's compatdata prefix and picks the one whose pfx.lock is newest. It also
 * takes --prefix and --steam-app out of the argument list. File system calls take an error_code,
 * so a missing or unreadable path is skipped or treated as absent instead of throwing.
 */
#include "app/WinePrefix.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "resources/Strings.h"

namespace keldo {
namespace fs = std::filesystem;
namespace {

// A path that cannot be examined counts as not a folder.
bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The quoted strings of a Valve KeyValues text (libraryfolders.vdf), in order,
// with their escapes undone ("\\" is a backslash, "\"" a quote).
std::vector<std::string> QuotedStrings(const std::string& text) {
    // An unclosed last quote still yields what was read up to the end. A backslash takes the next
    // character as it is, so "C:\\x" gives C:\x.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        std::string s;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            s += text[i];
        }
        out.push_back(std::move(s));
    }
    return out;
}

// The "path" values of a libraryfolders.vdf (older files list the folders as
// "1" "PATH", newer ones as "1" { "path" "PATH" ... }).
std::vector<std::string> LibraryFoldersOf(const fs::path& vdf) {
    std::ifstream in(vdf, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> strings = QuotedStrings(text.str());
    std::vector<std::string> folders;
    // A key is "path" or all digits, and its value must start with '/'. In the newer layout "1" is
    // followed by "path", which does not start with '/', so only the inner "path" "/x" pair is
    // taken. A matched value is skipped so it is not read as a key.
    for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
        const std::string& key = strings[i];
        const bool numbered = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
        if ((key == "path" || numbered) && !strings[i + 1].empty() && strings[i + 1][0] == '/') {
            folders.push_back(strings[i + 1]);
            ++i;
        }
    }
    return folders;
}

}  // namespace

std::vector<std::string> SteamLibraries(const std::string& home) {
    std::vector<std::string> libraries;
    // Duplicates are compared by canonical path, or by the path as given when that fails. The
    // spelling seen first is the one kept.
    std::vector<fs::path> seen;  // by the folder they really are (~/.steam/steam is often a link)
    auto add = [&](const fs::path& folder) {
        if (!IsFolder(folder)) return;
        std::error_code ec;
        const fs::path real = fs::canonical(folder, ec);
        const fs::path key = ec ? folder : real;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
        seen.push_back(key);
        libraries.push_back(folder.string());
    };
    const fs::path roots[] = {fs::path(home) / ".steam/steam", fs::path(home) / ".local/share/Steam",
                              fs::path(home) / ".var/app/com.valvesoftware.Steam/data/Steam"};
    // Each root comes before the folders its file lists, so a listed folder that is the root
    // itself is dropped as a duplicate.
    for (const fs::path& root : roots) {
        add(root);
        for (const std::string& folder : LibraryFoldersOf(root / "steamapps/libraryfolders.vdf")) add(folder);
    }
    return libraries;
}

std::optional<std::string> SteamAppPrefix(const std::string& home, const std::string& appId) {
    std::optional<std::string> best;
    fs::file_time_type bestLock = fs::file_time_type::min();
    for (const std::string& library : SteamLibraries(home)) {
        const fs::path data = fs::path(library) / "steamapps/compatdata" / appId;
        if (!IsFolder(data / "pfx")) continue;
        std::error_code ec;
        const fs::file_time_type lock = fs::last_write_time(data / "pfx.lock", ec);
        // A prefix without a lock counts as older than any with one.
        const fs::file_time_type when = ec ? fs::file_time_type::min() : lock;
        // The comparison is strict, so on equal lock times the library met first wins. The first
        // prefix found is always taken through !best.
        if (!best || when > bestLock) {
            best = (data / "pfx").string();
            bestLock = when;
        }
    }
    return best;
}

PrefixChoice TakePrefixOptions(std::vector<std::string>& args, const std::string& home) {
    PrefixChoice choice;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool prefix = args[i] == "--prefix", steam = args[i] == "--steam-app";
        if (!prefix && !steam) {
            rest.push_back(args[i]);
            continue;
        }
        // An empty value counts as a missing one.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            choice.usage = true;
            return choice;
        }
        const std::string value = args[++i];
        if (prefix) {
            // The folder must hold a drive_c folder; otherwise the error is string-table message
            // 1270 followed by the value.
            if (!IsFolder(fs::path(value) / "drive_c")) {
                choice.error = LoadStr(1270) + value;
                return choice;
            }
            choice.prefix = value;
        } else {
            // An id with any non-digit character is not searched and gives message 1271.
            const bool digits = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            const std::optional<std::string> found = digits ? SteamAppPrefix(home, value) : std::nullopt;
            if (!found) {
                choice.error = LoadStr(1271) + value;
                return choice;
            }
            choice.prefix = found;
        }
    }
    // The arguments are only replaced when every option was accepted. A later option overrides the
    // prefix of an earlier one.
    args = std::move(rest);
    return choice;
}

}  // namespace keldo
