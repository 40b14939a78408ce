// A Wine prefix's registry files as Wine writes them: values of every kind,
// escapes, continued lines, letter case, keys and values that are not there.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/posix/WineRegistryFile.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

namespace keldo::platform::posix {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// As Wine 8 saves user.reg (non-ASCII as \x escapes, long hex on continued lines).
constexpr const char* kUserReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Game Maker\\\\\\x30b2-\\x30e0] 1700000000\n"
    "#time=1d9f0a1b2c3d4e5\n"
    "@=\"default\"\n"
    "\"InstallPath\"=\"C:\\\\Games\\\\\\x30b2\\x30fc\\x30e0 \\\"1\\\"\"\n"
    "\"Level\"=dword:0000012c\n"
    "\"Exp\"=str(2):\"%SystemRoot%\\\\save\"\n"
    "\"Wide\"=hex(2):43,00,3a,00,5c,00,b2,30,fc,30,\\\n"
    "  e0,30,00,00\n"
    "\"Blob\"=hex:01,02,ff\n"
    "\"Tab\"=\"a\\tb\\x0041c\\x41g\"\n"
    "\n"
    "[Software\\\\Other] 1700000001\n"
    "\"InstallPath\"=\"D:\\\\Other\"\n";

TEST(WineRegistryFile, ValuesOfEveryKindReadAsWineWroteThem) {
    const std::string key = "software\\GAME MAKER\\ゲ-ム";
    const struct {
        const char* name;
        std::optional<RegistryData> value;
    } cases[] = {
        {"InstallPath", RegistryData{kRegSz, Bytes("C:\\Games\\ゲーム \"1\"")}},
        {"installpath", RegistryData{kRegSz, Bytes("C:\\Games\\ゲーム \"1\"")}},
        {"", RegistryData{kRegSz, Bytes("default")}},
        {"Level", RegistryData{kRegDword, {0x2c, 0x01, 0, 0}}},
        {"Exp", RegistryData{2, Bytes("%SystemRoot%\\save")}},
        {"Wide", RegistryData{2, Bytes("C:\\ゲーム")}},
        {"Blob", RegistryData{kRegBinary, {0x01, 0x02, 0xff}}},
        // \x takes four hex digits at most (Wine writes four when a digit follows)
        {"Tab", RegistryData{kRegSz, Bytes("a\tbAcAg")}},
        {"Missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RegistryData> got = WineRegistryQuery(kUserReg, key, c.name);
        ASSERT_EQ(got.has_value(), c.value.has_value());
        if (!got) continue;
        EXPECT_EQ(got->type, c.value->type);
        EXPECT_EQ(got->bytes, c.value->bytes);
    }
    EXPECT_TRUE(WineRegistryKeyExists(kUserReg, "Software\\Other"));
    EXPECT_FALSE(WineRegistryKeyExists(kUserReg, "Software\\Nothing"));
    EXPECT_FALSE(WineRegistryKeyExists(kUserReg, "Software"));  // a key only on the way to others
    EXPECT_EQ(WineRegistryQuery(kUserReg, "Software\\Other", "InstallPath")->bytes, Bytes("D:\\Other"));
    EXPECT_FALSE(WineRegistryQuery(kUserReg, "Software\\Nothing", "InstallPath"));
}

// Through the real keldo: a save file's folder from the game's install path
// in the prefix's registry (a drive letter of the prefix), patched there.
TEST(WineRegistryFile, InstallFolderLookupReadsThePrefixAndItsDrives) {
    test::TempDir dir;
    const std::string prefix = dir.Path() + "/pfx";
    std::filesystem::create_directories(prefix + "/drive_c/windows");
    std::filesystem::create_directories(prefix + "/drive_c/Games/ゲーム");
    std::filesystem::create_directories(prefix + "/dosdevices");
    std::filesystem::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    test::WriteBytes(prefix + "/user.reg", "WINE REGISTRY Version 2\n\n[Software\\\\Maker\\\\Game] 1700000000\n"
                                           "\"InstallPath\"=\"C:\\\\Games\\\\\\x30b2\\x30fc\\x30e0\\\\GAME.EXE\"\n");
    test::WriteBytes(prefix + "/system.reg", "WINE REGISTRY Version 2\n");
    const std::string save = prefix + "/drive_c/Games/ゲーム/SAVE.DAT";
    test::WriteBytes(save, std::string(0x200, '\0'));
    const std::string code = dir.File("save.kld");
    test::WriteBytes(code, "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE.DAT\r\n"
                           "#REGKEY_INSTALL_PATH:HKEY_CURRENT_USER\\Software\\Maker\\Game\r\n"
                           "#REGDATA_INSTALL_PATH:InstallPath\r\n#CODE_START:\r\n0100-FF\r\n#CODE_END:\r\n");
    const test::CliRun shown = test::RunKeldo("show '" + code + "' --prefix '" + prefix + "'");
    EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
    EXPECT_NE(shown.out.find("txtSavFilePath: C:\\Games\\ゲーム\\SAVE.DAT"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("このシステムではレジストリを使用できません"), std::string::npos) << shown.out;
    const test::CliRun applied = test::RunKeldo("apply '" + code + "' --prefix '" + prefix + "'", "WINEPREFIX=/nowhere ");
    EXPECT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(test::ReadBytes(save)[0x100], '\xFF');
}

}  // namespace
}  // namespace keldo::platform::posix
