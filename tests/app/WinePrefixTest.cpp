// Finding the Wine prefix of a game: --prefix, and a Steam game's Proton
// prefix by its app id in a fake Steam tree with two libraries and two prefixes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/WinePrefix.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

namespace fs = std::filesystem;
using test::WriteBytes;

class SteamTree : public ::testing::Test {
protected:
    void SetUp() override {
        home = dir.Path() + "/home";
        main = home + "/.local/share/Steam";
        second = dir.Path() + "/games \"ssd\"";  // a library whose path needs escapes in the .vdf
        flatpak = home + "/.var/app/com.valvesoftware.Steam/data/Steam";
        fs::create_directories(main + "/steamapps");
        fs::create_directories(home + "/.steam");
        fs::create_directory_symlink(main, home + "/.steam/steam");  // as Steam makes it: the same library twice
        WriteBytes(main + "/steamapps/libraryfolders.vdf",
                   "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + main +
                       "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"200\"\t\t\"1\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                       Escaped(second) + "\"\n\t}\n}\n");
        fs::create_directories(flatpak + "/steamapps");
    }
    static std::string Escaped(const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    }
    // A game's prefix in a library, with its lock file made `age` ago (none when negative).
    std::string Prefix(const std::string& library, const std::string& id, int ageSeconds) {
        const std::string data = library + "/steamapps/compatdata/" + id;
        fs::create_directories(data + "/pfx/drive_c/windows");
        if (ageSeconds >= 0) {
            WriteBytes(data + "/pfx.lock", "");
            fs::last_write_time(data + "/pfx.lock",
                                fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        }
        return data + "/pfx";
    }

    test::TempDir dir;
    std::string home, main, second, flatpak;
};

TEST_F(SteamTree, LibrariesAreTheUsualInstallsAndTheListedFoldersEachOnce) {
    fs::create_directories(second);
    // The link comes first and stands for the library it points at.
    EXPECT_EQ(SteamLibraries(home), (std::vector<std::string>{home + "/.steam/steam", second, flatpak}));
}

TEST_F(SteamTree, AppPrefixIsFoundInAnyLibraryTheNewestLockWinning) {
    // Found through the link ~/.steam/steam, the first place looked at.
    auto seen = [this](const std::string& p) { return home + "/.steam/steam" + p.substr(main.size()); };
    const std::string only = seen(Prefix(main, "100", -1));
    const std::string olderHere = Prefix(main, "200", 3600);
    const std::string newerThere = Prefix(second, "200", 10);
    const std::string lockedHere = seen(Prefix(main, "300", 10));
    Prefix(second, "300", -1);
    const std::string inFlatpak = Prefix(flatpak, "400", 5);
    const struct {
        const char* id;
        std::optional<std::string> prefix;
    } cases[] = {
        {"100", only},  {"200", newerThere}, {"300", lockedHere},
        {"400", inFlatpak}, {"500", std::nullopt},
    };
    (void)olderHere;
    for (const auto& c : cases) EXPECT_EQ(SteamAppPrefix(home, c.id), c.prefix) << c.id;
}

TEST_F(SteamTree, OptionsAreTakenOutWhereverTheyStandAndBadValuesRefused) {
    const std::string game = Prefix(second, "200", 1);
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> prefix;
        std::vector<std::string> rest;
        std::string error;
        bool usage;
    } cases[] = {
        {{"show", "a.kld"}, std::nullopt, {"show", "a.kld"}, "", false},
        {{"show", "a.kld", "--steam-app", "200"}, game, {"show", "a.kld"}, "", false},
        {{"--prefix", game, "apply", "a.kld", "--dry-run"}, game, {"apply", "a.kld", "--dry-run"}, "", false},
        {{"show", "--steam-app", "999"}, std::nullopt, {}, "この Steam のゲームの Wine プレフィックス（steamapps/compatdata/ID/pfx）が見つかりません: アプリ ID 999", false},
        {{"show", "--steam-app", "../200"}, std::nullopt, {}, "この Steam のゲームの Wine プレフィックス（steamapps/compatdata/ID/pfx）が見つかりません: アプリ ID ../200", false},
        {{"show", "--prefix", dir.Path()}, std::nullopt, {}, "Wine のプレフィックスではありません（drive_c がありません）: " + dir.Path(), false},
        {{"show", "--prefix"}, std::nullopt, {}, "", true},
    };
    for (Case& c : cases) {
        std::vector<std::string> args = c.args;
        const PrefixChoice choice = TakePrefixOptions(args, home);
        EXPECT_EQ(choice.prefix, c.prefix);
        EXPECT_EQ(choice.error, c.error);
        EXPECT_EQ(choice.usage, c.usage);
        if (c.error.empty() && !c.usage) {
            EXPECT_EQ(args, c.rest);
        }
    }
}

// Through the real keldo: the title format's <WinDir> is the Steam game's
// prefix's Windows folder, whatever WINEPREFIX says.
TEST_F(SteamTree, TitleFormatFolderMacroUsesTheSteamGamesPrefix) {
    const std::string game = Prefix(second, "200", 1);
    const std::string code = dir.File("title.txt");
    WriteBytes(code, "TITLE:t\r\nFILENAME:<WinDir>\\SAVE.DAT\r\nCODE:01-01\r\n");
    const test::CliRun r = test::RunKeldo("show '" + code + "' --steam-app 200", "HOME='" + home + "' WINEPREFIX=/nowhere ");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("txtSavFilePath: " + game + "/drive_c/windows\\SAVE.DAT"), std::string::npos) << r.out;
    const test::CliRun missing = test::RunKeldo("show '" + code + "' --steam-app 7", "HOME='" + home + "' ");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("アプリ ID 7"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace keldo
