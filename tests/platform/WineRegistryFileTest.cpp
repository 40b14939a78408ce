// A Wine prefix's registry files as Wine writes them: values of every kind,
// escapes, continued lines, letter case, keys and values that are not there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "base/Utf8.h"
#include "platform/posix/WineRegistryFile.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

namespace keldo::platform::posix {
namespace {

// Copies the string's chars into bytes unchanged, so UTF-8 text compares byte for byte with
// RegistryData::bytes.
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
    "[Software\\\\Game\"X] 1700000002\n"
    "\"Level\"=dword:00000063\n"
    "\n"
    "[Software\\\\Back\\[1\\]] 1700000003\n"
    "\"Level\"=dword:00000002\n"
    "\n"
    "[Software\\\\Other] 1700000001\n"
    "\"InstallPath\"=\"D:\\\\Other\"\n";

// The key is spelled here in another letter case than in the file, and its non-ASCII part appears
// in the section header only as \x escapes. A hit therefore needs both case folding and escape
// decoding.
TEST(WineRegistryFile, ValuesOfEveryKindReadAsWineWroteThem) {
    const std::string key = "software\\GAME MAKER\\ゲ-ム";
    // A DWORD is stored little-endian: dword:0000012c becomes the bytes 2c 01 00 00.
    const struct {
        const char* name;
        // nullopt means the name must not be found under the key.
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
    // ASSERT_EQ inside this loop ends the whole test at the first case whose presence differs, so
    // later cases are not checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "Tab" trace: "a\tb", then \x0041 reads four digits (0041, an 'A'), then "c", then
        // \x41 stops at 'g' and gives 'A', so the result is "a\tbAcAg".
        const std::optional<RegistryData> got = WineRegistryQuery(kUserReg, key, c.name);
        ASSERT_EQ(got.has_value(), c.value.has_value());
        if (!got) continue;
        EXPECT_EQ(got->type, c.value->type);
        EXPECT_EQ(got->bytes, c.value->bytes);
    }
    // Key names as Wine writes them: a quote as it is, brackets escaped.
    EXPECT_EQ(WineRegistryQuery(kUserReg, "Software\\Game\"X", "Level")->bytes, (std::vector<std::uint8_t>{0x63, 0, 0, 0}));
    // The file writes this key as Back\[1\]. The query uses plain brackets, so the lookup must
    // unescape them.
    EXPECT_EQ(WineRegistryQuery(kUserReg, "Software\\Back[1]", "Level")->bytes, (std::vector<std::uint8_t>{2, 0, 0, 0}));
    // No section is named exactly Software\Game. Names that merely begin with it (Game Maker,
    // Game"X) do not count.
    EXPECT_FALSE(WineRegistryKeyExists(kUserReg, "Software\\Game"));
    // Key names come back unescaped, in their case as written and in the file's order, not sorted.
    EXPECT_EQ(WineRegistryKeys(kUserReg), (std::vector<std::string>{"Software\\Game Maker\\ゲ-ム", "Software\\Game\"X",
                                                                    "Software\\Back[1]", "Software\\Other"}));
    EXPECT_TRUE(WineRegistryKeyExists(kUserReg, "Software\\Other"));
    EXPECT_FALSE(WineRegistryKeyExists(kUserReg, "Software\\Nothing"));
    EXPECT_FALSE(WineRegistryKeyExists(kUserReg, "Software"));  // a key only on the way to others
    EXPECT_EQ(WineRegistryQuery(kUserReg, "Software\\Other", "InstallPath")->bytes, Bytes("D:\\Other"));
    // A missing key yields an empty optional, the same as a missing value.
    EXPECT_FALSE(WineRegistryQuery(kUserReg, "Software\\Nothing", "InstallPath"));
}

// Writing a value changes that value's lines and nothing else; the text
// written is Wine's own, so reading it back gives the value.
TEST(WineRegistryFile, WritingChangesOnlyTheValuesLines) {
    const std::string key = "software\\GAME MAKER\\ゲ-ム";
    const std::string original = kUserReg;
    // Replaces the first match in a copy of the original. If the expected text is not found, it
    // yields "fixture", so a slip in a case's text makes that case fail instead of expecting the
    // file unchanged.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = original;
        const std::size_t at = s.find(from);
        return at == std::string::npos ? std::string("fixture") : s.replace(at, from.size(), to);
    };
    // The last line of the Game Maker section. A new value is expected right after it, before the
    // blank line that ends the section.
    const std::string lastLine = "\"Tab\"=\"a\\tb\\x0041c\\x41g\"\n";
    const struct {
        const char* what;
        std::string key, name;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        // nullopt means WineRegistrySet must refuse and return nothing.
        std::optional<std::string> text;  // the whole file after
    } cases[] = {
        {"a text replaced, its name in another case", key, "installpath", kRegSz, Bytes("D:\\New"),
         replaced("\"InstallPath\"=\"C:\\\\Games\\\\\\x30b2\\x30fc\\x30e0 \\\"1\\\"\"\n", "\"installpath\"=\"D:\\\\New\"\n")},
        {"escapes: quote, backslash, tab, line end, Japanese, a control character", key, "Tab", kRegSz,
         Bytes("\"q\" \\ \t\n名前\x01" "7"),
         replaced(lastLine, "\"Tab\"=\"\\\"q\\\" \\\\ \\t\\n\\x540d\\x524d\\0017\"\n")},
        {"a DWORD", key, "Level", kRegDword, {0x78, 0x56, 0x34, 0x12},
         replaced("\"Level\"=dword:0000012c\n", "\"Level\"=dword:12345678\n")},
        {"binary over continued lines replaced by a short one", key, "Wide", kRegBinary, {0xab},
         replaced("\"Wide\"=hex(2):43,00,3a,00,5c,00,b2,30,fc,30,\\\n  e0,30,00,00\n", "\"Wide\"=hex:ab\n")},
        {"the default value", key, "", kRegSz, Bytes("d2"), replaced("@=\"default\"\n", "@=\"d2\"\n")},
        {"a new value goes after the key's last line", key, "New \"1\"", kRegBinary, std::vector<std::uint8_t>(40, 0x0f),
         replaced(lastLine, lastLine + "\"New \\\"1\\\"\"=hex:0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,\\\n"
                                       "  0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f\n")},
        {"a new value in the last key, the file without a final line end", "Software\\Other", "Level", kRegDword,
         {1, 0, 0, 0}, original + "\"Level\"=dword:00000001\n"},
        {"a key that is not there", "Software\\Nothing", "Level", kRegDword, {1, 0, 0, 0}, std::nullopt},
        {"a key whose name only begins like another's", "Software\\Game", "Level", kRegDword, {1, 0, 0, 0},
         std::nullopt},
        {"a key with a quote in its name", "Software\\Game\"X", "Level", kRegDword, {1, 0, 0, 0},
         replaced("\"Level\"=dword:00000063\n", "\"Level\"=dword:00000001\n")},
        {"Wine's short \\x form where no hexadecimal digit follows", key, "Tab", kRegSz, Bytes("\xC3\xA9t\xC3\xA9" "1"),
         replaced(lastLine, "\"Tab\"=\"\\xe9t\\x00e91\"\n")},
        {"a key only on the way to others", "Software", "Level", kRegDword, {1, 0, 0, 0}, std::nullopt},
    };
    // Each case starts from the same text, and every accepted write must read back with the same
    // type and bytes. That ties the writer's escaping to the reader's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = original;
        // The popped line end makes the writer add one before appending. The expected text is the
        // original plus the new line.
        if (c.key == "Software\\Other") text.pop_back();  // no line end after the last value
        // In the 40-byte case, hex bytes wrap with ",\" after 21 bytes and continue on an indented
        // line with the other 19. The control-character case splits its C++ literal so \x01 does
        // not take the 7 as a hex digit. In the short-\x case, one character is written with two
        // hex digits before 't', which cannot be read as hex, and with four before '1', which
        // could.
        const std::optional<std::string> got = WineRegistrySet(text, c.key, c.name, c.type, c.bytes);
        ASSERT_EQ(got.has_value(), c.text.has_value());
        if (!got) continue;
        EXPECT_EQ(*got, *c.text);
        const std::optional<RegistryData> back = WineRegistryQuery(*got, c.key, c.name);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type, c.type);
        EXPECT_EQ(back->bytes, c.bytes);
    }
}

// A file kept with CR LF line ends stays so; a value is never written into a
// link key or through one (its values would land in the link itself).
TEST(WineRegistryFile, LineEndsAndLinks) {
    // A CR LF file whose hex value continues over two lines, with a backslash before the CR.
    const std::string crlf = "WINE REGISTRY Version 2\r\n\r\n[Software\\\\Game] 1\r\n\"A\"=hex:01,\\\r\n  02\r\n\r\n[X] 2\r\n";
    EXPECT_EQ(WineRegistryQuery(crlf, "Software\\Game", "A")->bytes, (std::vector<std::uint8_t>{1, 2}));
    // Replacing A drops both of its physical lines and keeps CR LF on the new one.
    EXPECT_EQ(WineRegistrySet(crlf, "Software\\Game", "A", kRegDword, {5, 0, 0, 0}),
              "WINE REGISTRY Version 2\r\n\r\n[Software\\\\Game] 1\r\n\"A\"=dword:00000005\r\n\r\n[X] 2\r\n");
    // A new value goes after A's continuation line and before the blank line, also ending in CR
    // LF.
    EXPECT_EQ(WineRegistrySet(crlf, "Software\\Game", "B", kRegSz, Bytes("b")),
              "WINE REGISTRY Version 2\r\n\r\n[Software\\\\Game] 1\r\n\"A\"=hex:01,\\\r\n  02\r\n\"B\"=\"b\"\r\n\r\n[X] 2\r\n");

    // Linked carries a "#link" line. LinkedNot shows "#link" only inside its #class value, so it
    // must not count as a link.
    const std::string links =
        "WINE REGISTRY Version 2\n\n[Software\\\\Maker\\\\Linked] 1\n#time=1\n#link\n"
        "\"SymbolicLinkValue\"=hex(6):5c,00\n\n[Software\\\\Maker\\\\Linked\\\\Below] 1\n\n"
        "[Software\\\\Maker\\\\LinkedNot] 1\n#class=\"#link\"\n\n";
    const struct {
        const char* key;
        std::optional<std::string> link;
    } cases[] = {
        {"Software\\Maker\\Linked", "Software\\Maker\\Linked"},
        {"software\\maker\\linked\\Below\\Further", "Software\\Maker\\Linked"},
        {"Software\\Maker\\LinkedNot", std::nullopt},
        {"Software\\Maker", std::nullopt},
    };
    // The result is the link key's name as the file spells it, for the link itself and for any key
    // below it, even one absent from the file ("Further"). Keys beside or above a link give
    // nullopt.
    for (const auto& c : cases) EXPECT_EQ(WineRegistryLinkOnTheWay(links, c.key), c.link) << c.key;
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
    // The checked message must be absent, so the registry was read from the prefix and not
    // refused.
    EXPECT_EQ(shown.out.find("このシステムではレジストリを使用できません"), std::string::npos) << shown.out;
    // The environment points WINEPREFIX elsewhere, so --prefix must take precedence for the write
    // to reach this prefix.
    const test::CliRun applied = test::RunKeldo("apply '" + code + "' --prefix '" + prefix + "'", "WINEPREFIX=/nowhere ");
    EXPECT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(test::ReadBytes(save)[0x100], '\xFF');
}

// A process named "wineserver" (a copy of sleep) working in a folder, as a
// wineserver works in its server folder, or one that has ended and that its
// parent has not reaped yet (a zombie, which has no folder); ended with the object.
class FakeServer {
public:
    // A copy of sleep named wineserver gives /proc/<pid>/comm that name. The child changes folder
    // before exec. An argument of 0 exits at once, leaving a zombie until the destructor reaps it.
    // 127 marks a failed chdir or exec.
    FakeServer(const std::string& bin, const std::string& workIn, bool zombie = false) {
        std::filesystem::create_directories(workIn);
        std::filesystem::copy_file("/bin/sleep", bin + "/wineserver", std::filesystem::copy_options::overwrite_existing);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(workIn.c_str()) == 0)
                ::execl((bin + "/wineserver").c_str(), "wineserver", zombie ? "0" : "60", nullptr);
            ::_exit(127);
        }
        // Ready once it runs as "wineserver" in its folder (the exec done), or
        // has ended as one; the ceiling is far above the few milliseconds that takes.
        const std::string proc = "/proc/" + std::to_string(m_pid);
        // comm reads wineserver only after the exec, not in the forked copy of the test. A zombie
        // is recognised by state Z in stat, and a live one by its cwd link matching workIn.
        const auto ready = [&] {
            std::error_code e;
            if (test::ReadBytes(proc + "/comm") != "wineserver\n") return false;
            if (zombie) return test::ReadBytes(proc + "/stat").find(") Z ") != std::string::npos;
            return std::filesystem::read_symlink(proc + "/cwd", e).string() == workIn;
        };
        // Polls every millisecond for up to 60000 tries, about 60 s. On timeout it goes on without
        // throwing.
        for (int i = 0; i < 60000 && !ready(); ++i) ::usleep(1000);
    }
    // SIGKILL and waitpid end and reap the child in every mode, including the zombie, so no
    // process outlives the object.
    ~FakeServer() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

// The prefix's registry through the real keldo, row by row: what is written,
// what is refused with which message, and the files untouched by a refusal.
TEST(WineRegistryFile, ThePrefixWriterWritesOnlyWhatItMay) {
    test::TempDir dir;
    const std::string userReg =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
        "[Software\\\\Game\"X] 1700000000\n\"Level\"=dword:00000001\n\n"
        "[Software\\\\Game] 1700000000\n\"Level\"=dword:00000001\n\n"
        "[Software\\\\Maker\\\\Linked] 1700000000\n#time=1d9f0a1b2c3d4e5\n#link\n"
        "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,45,00,47,00\n\n"
        "[Software\\\\Maker\\\\Linked\\\\Below] 1700000000\n\"Level\"=dword:00000001\n";
    // The same registry with each LF turned into CR LF.
    const std::string userRegCrLf = [&] {
        std::string s;
        for (char c : userReg) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return s;
    }();
    const std::string linkRefusal = "このキーは Wine のリンク（別のキーを指すキー）を通るため、書き換えられません: ";
    const std::string running = "ゲームを終了するか、プレフィックスの中で keldo-cli.exe を実行してください";
    const std::string unknown = "ゲームと Steam を終了してから、もう一度実行してください";
    // None has no server. Ours is a live one whose folder is named after this prefix. Sandboxed
    // lives under a Steam sandbox path with a folder that does not match. Ended is an unreaped
    // zombie in the matching folder.
    enum class Server { None, Ours, Sandboxed, Ended };
    const struct {
        const char* what;
        std::string key, line;
        Server server;
        bool crlf;
        std::string message;  // empty: written
    } cases[] = {
        {"a key beside one with a quote in its name", "Software\\Game", "Level-0x00000063", Server::None, false, ""},
        {"beside a server that has ended but is not reaped", "Software\\Game", "Level-0x00000063", Server::Ended, false,
         ""},
        {"the same in a file with CR LF line ends", "Software\\Game", "Level-0x00000063", Server::None, true, ""},
        {"a link key", "Software\\Maker\\Linked", "Foo-bar", Server::None, false, linkRefusal},
        {"a key below a link", "Software\\Maker\\Linked\\Below", "Level-0x00000063", Server::None, false, linkRefusal},
        {"the value that makes a link", "Software\\Game", "SymbolicLinkValue-nothing", Server::None, false,
         "SymbolicLinkValue はレジストリのリンクを表す値なので、コードファイルからは書き換えられません"},
        {"a server seen only by its working folder", "Software\\Game", "Level-0x00000063", Server::Ours, false, running},
        {"a prefix in a sandbox with a server that cannot be told", "Software\\Game", "Level-0x00000063",
         Server::Sandboxed, false, unknown},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A numbered folder per case keeps files and fake servers of different cases apart.
        const std::string prefix = dir.Path() + "/" + std::to_string(++n) +
                                   (c.server == Server::Sandboxed ? "/.var/app/com.valvesoftware.Steam/pfx" : "/pfx");
        std::filesystem::create_directories(prefix + "/drive_c/windows");
        const std::string file = prefix + "/user.reg";
        test::WriteBytes(file, c.crlf ? userRegCrLf : userReg);
        test::WriteBytes(prefix + "/system.reg", "WINE REGISTRY Version 2\n");
        struct stat st {};
        ASSERT_EQ(::stat(prefix.c_str(), &st), 0);
        // The folder name is built from the prefix folder's device and inode in hex. For example,
        // device 0x803 and inode 0x1a2b give server-803-1a2b. A server working there is taken as
        // this prefix's.
        char server[64];
        std::snprintf(server, sizeof server, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        std::optional<FakeServer> fake;
        // The TempDir also serves as the bin folder for the copied sleep.
        if (c.server == Server::Ours) fake.emplace(dir.Path(), dir.Path() + "/tmp/wine-x/" + server);
        if (c.server == Server::Sandboxed) fake.emplace(dir.Path(), dir.Path() + "/tmp/wine-y/server-1-2");
        if (c.server == Server::Ended) fake.emplace(dir.Path(), dir.Path() + "/tmp/wine-z/" + server, true);
        const std::string code = dir.File("reg.kld");
        test::WriteBytes(code, "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\" + c.key +
                                   "\r\n#CODE_START:\r\n" + c.line + "\r\n#CODE_END:\r\n");
        const std::string before = test::ReadBytes(file);
        const test::CliRun run = test::RunKeldo("apply '" + code + "' --prefix '" + prefix + "'");
        if (c.message.empty()) {
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            const std::string after = test::ReadBytes(file);
            // Level-0x00000063 writes the DWORD 0x63, stored as 63 00 00 00.
            EXPECT_EQ(WineRegistryQuery(after, c.key, "Level")->bytes, (std::vector<std::uint8_t>{0x63, 0, 0, 0}));
            // The neighbouring key whose name holds a quote keeps its value.
            EXPECT_EQ(WineRegistryQuery(after, "Software\\Game\"X", "Level")->bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
            std::string expected = before;
            // Only Software\Game's header ends in "Game] 1700000000". The quoted key's header ends
            // in X], so find lands on the right section. The last 8 characters, 00000001, become
            // 00000063, and the rest of the file must match byte for byte.
            const std::string from = c.crlf ? "Game] 1700000000\r\n\"Level\"=dword:00000001" : "Game] 1700000000\n\"Level\"=dword:00000001";
            expected.replace(expected.find(from), from.size(), std::string(from).replace(from.size() - 8, 8, "00000063"));
            EXPECT_EQ(after, expected);
        } else {
            // A refusal exits 1 and names its reason. It leaves user.reg as it was and no
            // ".keldo-" entry in the prefix folder.
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
            EXPECT_EQ(test::ReadBytes(file), before);
            for (const auto& entry : std::filesystem::directory_iterator(prefix))
                EXPECT_EQ(entry.path().string().find(".keldo-"), std::string::npos) << entry.path();
        }
    }
}

#ifdef KELDO_WINE
// A shell command of Wine's in the prefix, its output into out (a file: a
// wineserver it starts would hold a pipe open).
int InPrefix(const std::string& prefix, const std::string& command, const std::string& out = "/dev/null") {
    // Shell variable assignments prefixed to the command: the prefix, Wine's messages off, the two
    // DLLs disabled, and no display.
    const std::string env = "WINEPREFIX='" + prefix + "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml=' DISPLAY= ";
    // std::system returns the shell's status, where 0 means the command succeeded. Output goes to
    // a file, not a pipe.
    return std::system((env + command + " </dev/null >'" + out + "' 2>&1").c_str());
}

// A prefix made by Wine in a folder of the test's own; its wineserver is
// stopped when the test ends, whatever it did.
class WineRegistryInWine : public testing::Test {
protected:
    // wineboot -i makes the prefix before each test.
    void SetUp() override { ASSERT_EQ(InPrefix(prefix, wine + " wineboot -i"), 0); }
    // Runs even after a failed test, so no wineserver of the prefix stays behind.
    void TearDown() override { InPrefix(prefix, wineserver + " -k"); }

    test::TempDir dir;
    // dir is declared before prefix, so it is built first and its path exists when prefix is
    // initialised.
    const std::string prefix = dir.Path() + "/pfx";
    const std::string wine = KELDO_WINE, wineserver = KELDO_WINESERVER;
};

// Through the real keldo into a prefix made by Wine, read back by Wine's own
// reg; refused, nothing written, while the prefix's wineserver runs.
TEST_F(WineRegistryInWine, ApplyWritesThePrefixAndWineReadsItBack) {
    // Creates the key with Name=old so there is something to replace.
    ASSERT_EQ(InPrefix(prefix, wine + " reg add 'HKCU\\Software\\Maker\\Game' /v Name /d old /f"), 0);
    // -w waits for the server to exit, which makes it save user.reg before keldo reads it.
    ASSERT_EQ(InPrefix(prefix, wineserver + " -w"), 0);  // the registry saved, the server gone
    const std::string code = dir.File("reg.kld");
    // Three value lines: a text for Name, a DWORD for Volume and two binary bytes for Flags.
    test::WriteBytes(code, "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\Maker\\Game\r\n"
                           "#CODE_START:\r\nName-\x83\x76\x83\x8c\x83\x43\x83\x84\x81\x5b \"1\"\r\nVolume-0x00000064\r\n"
                           "Flags-00FF\r\n#CODE_END:\r\n");
    const std::string userReg = prefix + "/user.reg";
    const std::string before = test::ReadBytes(userReg);
    const test::CliRun applied = test::RunKeldo("apply '" + code + "' --prefix '" + prefix + "'");
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    // Only the key's value lines changed.
    const std::string after = test::ReadBytes(userReg);
    // The key's header line, everything before it, and everything after the section's first blank
    // line must stay the same. Offsets from before are used on after because the text up to the
    // key is identical.
    const std::size_t keyAt = before.find("[Software\\\\Maker\\\\Game]");
    ASSERT_NE(keyAt, std::string::npos);
    const std::size_t headerEnd = before.find('\n', keyAt) + 1;
    const std::size_t beforeEnd = before.find("\n\n", keyAt) + 1, afterEnd = after.find("\n\n", keyAt) + 1;
    EXPECT_EQ(after.substr(0, headerEnd), before.substr(0, headerEnd));
    EXPECT_EQ(after.substr(afterEnd), before.substr(beforeEnd));

    const std::string out = dir.File("query");
    ASSERT_EQ(InPrefix(prefix, wine + " reg query 'HKCU\\Software\\Maker\\Game'", out), 0);
    const std::string query = test::ReadBytes(out);
    // Matches the spacing of Wine's reg query output for each type.
    EXPECT_NE(query.find("Volume    REG_DWORD    0x64"), std::string::npos) << query;
    EXPECT_NE(query.find("Flags    REG_BINARY    00FF"), std::string::npos) << query;
    EXPECT_EQ(query.find("old"), std::string::npos) << query;
    EXPECT_NE(query.find("\"1\""), std::string::npos) << query;
    EXPECT_EQ(WineRegistryQuery(test::ReadBytes(userReg), "Software\\Maker\\Game", "Name")->bytes,
              Bytes("プレイヤー \"1\""));

    // The server runs (as while a game does): nothing is written.
    ASSERT_EQ(InPrefix(prefix, wineserver + " -w"), 0);  // reg's server gone, then one that stays
    ASSERT_EQ(InPrefix(prefix, wineserver + " -p30"), 0);
    const std::string written = test::ReadBytes(userReg);
    // Both the real run and the dry run must refuse with exit 1.
    for (const char* dryRun : {"", " --dry-run"}) {
        SCOPED_TRACE(dryRun);
        const test::CliRun refused = test::RunKeldo("apply '" + code + "' --prefix '" + prefix + "'" + dryRun + " --json");
        EXPECT_EQ(refused.status, 1) << refused.out;
        // The run's own refusal, not only a note on the file.
        const std::size_t messages = refused.out.find("\"run_messages\": [{");
        ASSERT_NE(messages, std::string::npos) << refused.out;
        EXPECT_NE(refused.out.find("ゲームを終了するか、プレフィックスの中で keldo-cli.exe を実行してください", messages),
                  std::string::npos)
            << refused.out;
    }
    // Neither run may have touched the file.
    EXPECT_EQ(test::ReadBytes(userReg), written);
}

// A .reg file as regedit reads and writes it: UTF-16 little-endian after its mark.
std::string FromUtf16File(const std::string& bytes) {
    // Skips the two-byte mark and joins each pair of bytes low byte first. A trailing odd byte is
    // dropped.
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    return utf8::FromUtf16(units);
}

std::string ToUtf16File(const std::string& text) {
    // Starts with the little-endian mark FF FE, then each UTF-16 unit low byte first.
    std::string out = "\xFF\xFE";
    for (char16_t u : utf8::ToUtf16(text)) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// regedit's export read back: (key below HKEY_CURRENT_USER, folded value name) -> value.
std::map<std::pair<std::string, std::string>, RegistryData> ExportedValues(const std::string& text) {
    std::map<std::pair<std::string, std::string>, RegistryData> values;
    std::string key, line;
    // Called with p on the opening quote. Reads up to the next unescaped quote, turning \n and \r
    // into line ends and keeping any other escaped character as is. Leaves p just past the closing
    // quote.
    const auto unescape = [](const std::string& s, std::size_t& p) {
        std::string out;
        for (++p; p < s.size() && s[p] != '"'; ++p) {
            if (s[p] == '\\' && p + 1 < s.size()) {
                ++p;
                out += s[p] == 'n' ? '\n' : s[p] == 'r' ? '\r' : s[p];
            } else {
                out += s[p];
            }
        }
        ++p;
        return out;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line += text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line ending in a backslash is joined to the next. The next line's leading spaces stay,
        // and the hex scan below skips them.
        if (!line.empty() && line.back() == '\\') {  // a continued hex line
            line.pop_back();
            continue;
        }
        // The prefix "[HKEY_CURRENT_USER\" is 19 characters. Dropping it and the closing bracket
        // turns "[HKEY_CURRENT_USER\Software\X]" into "Software\X". Other headers keep the
        // previous key.
        if (line.rfind("[HKEY_CURRENT_USER\\", 0) == 0) key = line.substr(19, line.size() - 20);
        std::size_t p = 0;
        std::string name;
        if (!line.empty() && line[0] == '"') name = unescape(line, p);
        else if (!line.empty() && line[0] == '@') p = 1;
        // p stays 0 unless a quoted name or '@' was read, so other lines are skipped. '@' is the
        // default value and gets the empty name.
        if (p > 0 && p < line.size() && line[p] == '=') {
            const std::string data = line.substr(p + 1);
            RegistryData v;
            if (data[0] == '"') {
                std::size_t q = 0;
                const std::string t = unescape(data, q);
                v = {kRegSz, {t.begin(), t.end()}};
            } else if (data.rfind("dword:", 0) == 0) {
                // The hex text of a DWORD, stored little-endian.
                const auto n = static_cast<std::uint32_t>(std::stoul(data.substr(6), nullptr, 16));
                v = {kRegDword, {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}};
            } else if (data.rfind("hex:", 0) == 0) {
                v.type = kRegBinary;
                // Takes every pair of adjacent hex digits and skips commas and spaces. Other data
                // forms, such as hex(2), leave v default-constructed.
                for (std::size_t h = 4; h + 1 < data.size(); ++h)
                    if (std::isxdigit(static_cast<unsigned char>(data[h])) && std::isxdigit(static_cast<unsigned char>(data[h + 1]))) {
                        v.bytes.push_back(static_cast<std::uint8_t>(std::stoul(data.substr(h, 2), nullptr, 16)));
                        ++h;
                    }
            }
            // Both key and name are folded to upper case, as in the expected map.
            values[{utf8::Upper(key), utf8::Upper(name)}] = v;
        }
        line.clear();
    }
    return values;
}

// Random values of every kind, with names and texts full of what Wine's file
// escapes, written into a real prefix's user.reg one after another: each
// write changes only its key's section, and Wine's own regedit, reading the
// file, finds every value as it was last written and every other as it was.
TEST_F(WineRegistryInWine, RandomValuesWrittenAreWhatWineReads) {
    // Key names holding a quote, '=', brackets and a space before a backslash. Software\KeldoProp
    // is also on the way to the others.
    const std::vector<std::string> keys = {"Software\\KeldoProp\\Game\"X", "Software\\KeldoProp\\ゲーム=1",
                                           "Software\\KeldoProp\\Back[1] \\Deep", "Software\\KeldoProp"};
    std::string import = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const std::string& k : keys) import += "[HKEY_CURRENT_USER\\" + k + "]\r\n\"Kept\"=\"as it was\"\r\n\r\n";
    test::WriteBytes(dir.File("import.reg"), ToUtf16File(import));
    // /S imports silently. Each key starts with Kept, which later writes must leave alone.
    ASSERT_EQ(InPrefix(prefix, wine + " regedit /S '" + dir.File("import.reg") + "'"), 0);
    // Waits for the server to exit so user.reg holds the import.
    ASSERT_EQ(InPrefix(prefix, wineserver + " -w"), 0);

    const std::string file = prefix + "/user.reg";
    std::string text = test::ReadBytes(file);
    for (const std::string& k : keys) ASSERT_TRUE(WineRegistryKeyExists(text, k)) << k;
    // Names include the default (""), characters the file escapes, and texts shaped like "@" and
    // "#time".
    const std::string names[] = {"", "Level", "q\"uote", "back\\slash", "a=b", "名前 2", "@", "[x]", "#time"};
    const std::string pieces[] = {"a", "\"", "\\", "=", "勇者", " ", "[", "]", "@", "x0", "\xC3\xA9", "7", ";"};
    // A fixed seed makes every run write the same sequence.
    std::mt19937 random(20261213);
    std::map<std::pair<std::string, std::string>, RegistryData> expected;
    for (const std::string& k : keys) expected[{utf8::Upper(k), "KEPT"}] = {kRegSz, Bytes("as it was")};
    // Splits the text into sections at each '[' line and drops the lines of the named key's
    // section, matched case-folded. That section stays as an empty entry, so the counts still line
    // up. Text before the first header is ignored.
    const auto sectionsBut = [](const std::string& t, const std::string& key) {
        std::vector<std::string> sections;
        std::size_t pos = 0;
        bool skip = false;
        while (pos < t.size()) {
            std::size_t end = t.find('\n', pos);
            if (end == std::string::npos) end = t.size();
            const std::string line = t.substr(pos, end - pos);
            pos = end + 1;
            if (!line.empty() && line[0] == '[') {
                const auto keysOf = WineRegistryKeys(line);
                skip = !keysOf.empty() && utf8::Upper(keysOf[0]) == utf8::Upper(key);
                sections.emplace_back();
            }
            if (!skip && !sections.empty()) sections.back() += line + "\n";
        }
        return sections;
    };
    for (int round = 0; round < 60; ++round) {
        const std::string& key = keys[random() % keys.size()];
        const std::string name = names[random() % std::size(names)];
        RegistryData v;
        // Chooses text (0 to 11 pieces), binary (0 to 119 bytes) or DWORD (4 bytes).
        switch (random() % 3) {
        case 0: {
            std::string t;
            for (unsigned i = random() % 12; i-- > 0;) t += pieces[random() % std::size(pieces)];
            v = {kRegSz, Bytes(t)};
            break;
        }
        case 1:
            v.type = kRegBinary;
            for (unsigned i = random() % 120; i-- > 0;) v.bytes.push_back(static_cast<std::uint8_t>(random()));
            break;
        default:
            v.type = kRegDword;
            for (int i = 0; i < 4; ++i) v.bytes.push_back(static_cast<std::uint8_t>(random()));
        }
        SCOPED_TRACE(key + " / " + name);
        // Every key exists, so each write must succeed.
        const std::optional<std::string> after = WineRegistrySet(text, key, name, v.type, v.bytes);
        ASSERT_TRUE(after);
        // A write may change only its own key's section.
        EXPECT_EQ(sectionsBut(*after, key), sectionsBut(text, key)) << "another key's lines changed";
        text = *after;
        // The last write to a key and name wins.
        expected[{utf8::Upper(key), utf8::Upper(name)}] = v;
    }
    // The file is written once, after all rounds, while no wineserver of the prefix runs.
    test::WriteBytes(file, text);

    const std::string exported = dir.File("export.reg");
    // /E exports the whole KeldoProp subtree.
    ASSERT_EQ(InPrefix(prefix, wine + " regedit /E '" + exported + "' 'HKEY_CURRENT_USER\\Software\\KeldoProp'"), 0);
    const auto read = ExportedValues(FromUtf16File(test::ReadBytes(exported)));
    for (const auto& [where, value] : expected) {
        SCOPED_TRACE(where.first + " / " + where.second);
        const auto found = read.find(where);
        ASSERT_NE(found, read.end());
        EXPECT_EQ(found->second.type, value.type);
        EXPECT_EQ(found->second.bytes, value.bytes);
    }
    // Equal counts mean Wine finds no value beyond those written and kept.
    EXPECT_EQ(read.size(), expected.size());
}
#endif

}  // namespace
}  // namespace keldo::platform::posix
