// Which Wine prefix keldo works in on Linux: one named with --prefix, a Steam
// game's (Proton's) prefix named by the game's app id with --steam-app, or
// else WINEPREFIX, then ~/.wine.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace keldo {

// Steam's library folders under the home folder: the usual installs
// (~/.steam/steam, ~/.local/share/Steam, the Flatpak one) and every folder
// their steamapps/libraryfolders.vdf lists; each once, in that order.
std::vector<std::string> SteamLibraries(const std::string& home);

// The prefix of the Steam game with that app id:
// <library>/steamapps/compatdata/<id>/pfx. When several libraries hold one,
// the one Proton used last (the newest pfx.lock beside it). Nullopt: none.
std::optional<std::string> SteamAppPrefix(const std::string& home, const std::string& appId);

// Takes --prefix PATH and --steam-app ID out of the arguments (wherever they
// stand) and returns the prefix they name; nullopt when neither is given.
// A bad value leaves a message (from the string table) in `error`.
struct PrefixChoice {
    std::optional<std::string> prefix;
    std::string error;  // non-empty: refused, with this message
    bool usage = false; // an option without its value
};
PrefixChoice TakePrefixOptions(std::vector<std::string>& args, const std::string& home);

}  // namespace keldo
