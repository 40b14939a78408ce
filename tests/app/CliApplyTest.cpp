// keldo apply, run as a real process on real code files, writing into a real
// child process. A run that went well writes nothing to stderr, so a
// sanitizer's report is never taken for a refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/Processes.h"
#include "support/ChildGame.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

using test::CliRun;

// prefix runs keldo under another user (setpriv ...).
CliRun Apply(const std::string& args, const std::string& prefix = {}) { return test::RunKeldo("apply " + args, prefix); }

// Builds a process-target code file in the CRLF layout the tests use: header lines naming the
// process, then each data line between #CODE_START: and #CODE_END:, then tail after the end
// marker, where options such as #REFRESH_RATE or #SLEEP_TIME go. Example: name "G", lines
// {"10-S1"} and no tail give
// "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:G\r\n#CODE_START:\r\n10-S1\r\n#CODE_END:\r\n".
std::string MemoryCodeFile(const std::string& name, const std::vector<std::string>& lines, const std::string& tail = {}) {
    std::string file = "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + name + "\r\n#CODE_START:\r\n";
    for (const auto& l : lines) file += l + "\r\n";
    return file + "#CODE_END:\r\n" + tail;
}

// Returns out from the first occurrence of from to its end, so a comparison ignores the head of
// the output, which holds paths and process ids that change from run to run. When from is absent,
// the result is a placeholder that carries the whole output, so a failing EXPECT_EQ prints the
// text to look at.
std::string After(const std::string& out, const std::string& from) {
    const auto p = out.find(from);
    return p == std::string::npos ? "<no " + from + " in " + out + ">" : out.substr(p);
}

// Fixture giving each test its own temporary directory and numbered code-file paths inside it.
class CliApply : public ::testing::Test {
public:
    // Each call writes to a new name (code1.kld, code2.kld, ...), so a test that builds several
    // code files never overwrites one that a later Apply call still names.
    std::string CodeFile(const std::string& content) {
        const std::string path = dir.File("code" + std::to_string(++m_files) + ".kld");
        test::WriteBytes(path, content);
        return path;
    }
    test::TempDir dir;

private:
    // Pre-incremented in CodeFile, so the first file is code1.kld; the count starts again for each
    // test.
    int m_files = 0;
};

TEST_F(CliApply, MemoryRunsIntoARealGame) {
    test::ChildGame game;
    // Each case writes byte 0 with S100 (decimal 100, so 64) and fills offsets 2..5 by repeating
    // AABB. Byte 1 keeps the 01 that the restore leaves, giving the expected "6401AABBAABB".
    struct Case {
        const char* name;
        std::string tail, args;
        std::string output;  // from "run_messages" on
        std::string bytes;
    } cases[] = {
        {"single pass", "", "--json",
         "\"run_messages\": [{\"text\": \"メモリを書き換えました\", \"title\": \"書き換え完了\", \"icon\": \"information\"}], "
         "\"passes\": 1, \"verify_mismatches\": 0}\n",
         "6401AABBAABB"},
        {"repeating, three passes", "#REFRESH_RATE:0.05\r\n", "--json --passes 3",
         "\"run_messages\": [], \"passes\": 3, \"verify_mismatches\": 0}\n", "6401AABBAABB"},
        {"delayed", "#SLEEP_TIME:1\r\n", "--json",
         "\"run_messages\": [{\"text\": \"1秒後にコードを実行します\", \"title\": \"起動時間確認\", \"icon\": \"information\"}], "
         "\"passes\": 1, \"verify_mismatches\": 0}\n",
         "6401AABBAABB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes(1) is the game's first byte only. It must read 00 at the start of each case, which
        // shows that the previous case's restore ran; S100 would have left 64.
        ASSERT_EQ(game.Bytes(1), "00");
        // The second line's "A>B" is an inclusive range: offsets 2 through 5 are four bytes, so
        // the two-byte pattern is written twice.
        const std::string file =
            CodeFile(MemoryCodeFile(game.Name(), {game.At(0) + "-S100", game.At(2) + ">" + game.At(5) + "-AABB"}, c.tail));
        const CliRun r = Apply(file + " " + c.args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
        // Compared from "run_messages" on, so the path and process details printed earlier in the
        // JSON are not pinned.
        EXPECT_EQ(After(r.out, "\"run_messages\""), c.output);
        EXPECT_EQ(game.Bytes(6), c.bytes);
        // Put the game back as it was for the next case.
        const CliRun back = Apply(CodeFile(MemoryCodeFile(game.Name(), {game.At(0) + "-00010203040506"})));
        ASSERT_EQ(back.status, 0) << back.out;
    }
}

// A repeating run ends when the game goes, and says so; stdout and stderr
// count the same whole passes.
TEST_F(CliApply, ARepeatingRunWhoseGameEndsSaysSo) {
    // Held by pointer so the ender thread can end the game while Apply runs on this thread; the
    // thread is joined before the game goes out of scope.
    auto game = std::make_unique<test::ChildGame>();
    const std::string file =
        CodeFile(MemoryCodeFile(game->Name(), {game->At(0) + "-S1"}, "#REFRESH_RATE:0.05\r\n"));
    // The game ends once the run has written to it: the run is under way then.
    std::thread ender([&] {
        // Polls every 20 ms, at most 500 times (about ten seconds), for byte 0 to become 01, the
        // S1 write. It ends the game either way, so the thread cannot hang when no write arrives.
        for (int waited = 0; waited < 500 && game->Bytes(1) != "01"; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        game->Exit();
    });
    const CliRun r = Apply(file);
    ender.join();
    // Exit status 1: the run stopped because the game went away, not because the passes completed.
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string said = " is no longer running; the run stopped after ";
    const auto at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    // atoll reads the decimal count that follows the phrase. The stdout summary must name the same
    // number, so both streams count whole passes alike.
    const long long passes = std::atoll(r.err.c_str() + at + said.size());
    EXPECT_GE(passes, 1);
    EXPECT_NE(r.out.find("passes:   " + std::to_string(passes) + "\n"), std::string::npos) << r.out << r.err;
}

TEST_F(CliApply, DryRunShowsTheBytesThereAndToComeAndWritesNothing) {
    test::ChildGame game;
    const std::string file = CodeFile(MemoryCodeFile(game.Name(), {game.At(0x10) + "-L1", game.At(0x20) + ">" + game.At(0x1F) + "-FF"}));
    const CliRun r = Apply(file + " --dry-run");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    // "now 10111213" shows the buffer's current bytes at 0x10..0x13, which hold their own offsets;
    // "new 01000000" is L1 least significant byte first.
    EXPECT_EQ(After(r.out, "dry run:"), "dry run:  nothing written\n  " + game.At(0x10) + "-L1\n    " + game.At(0x10) + ".." +
                                             game.At(0x13) + "  now 10111213  new 01000000\n  " + game.At(0x20) + ">" +
                                             game.At(0x1F) + "-FF\n    nothing\n");
    // Bytes(0x14) gives 40 hex digits. substr(0x20) drops the first 16 bytes (32 digits) and
    // leaves offsets 0x10..0x13, which must be unchanged after the dry run.
    EXPECT_EQ(game.Bytes(0x14).substr(0x20), "10111213");
}

TEST_F(CliApply, FailuresExitWithOne) {
    // Every case must exit 1 with nothing on stderr. The output is checked only for containment of
    // the expected piece, so earlier lines may vary.
    struct Case {
        const char* name;
        std::string file, args;
        std::string output;
    } cases[] = {
        {"no such game", MemoryCodeFile("NOGAME-" + std::to_string(::getpid()) + ".EXE", {"1000-S1"}), "",
         "run:      [書き込みエラー] プロセスハンドルを取得できませんでした (exclamation)\npasses:   0\n"},
        {"malformed data line", MemoryCodeFile("GAME.EXE", {"1000-S1", "1001-"}), "",
         "run:      [不明なエラー] 不明なエラーが発生しました / エラー番号 5 / データ行 2: 1001- (exclamation)\n"
         "stopped:  データ行 2: 1001-\npasses:   0\n"},
        {"registry without a registry",
         "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\Game\r\n#CODE_START:\r\n"
         "Volume-0x00000064\r\n#CODE_END:\r\n",
         "", "note:     このシステムではレジストリを使用できません\n"},
        {"registry without a registry, as JSON",
         "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\Game\r\n#CODE_START:\r\n"
         "Volume-0x00000064\r\n#CODE_END:\r\n",
         "--json", "\"run_messages\": [], \"note\": \"このシステムではレジストリを使用できません\"}\n"},
        {"refused file", "' only a comment\r\n", "--json", "\"run_messages\": []}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With empty args the command ends in a trailing space, which the expected results treat
        // as no options.
        const CliRun r = Apply(CodeFile(c.file) + " " + c.args);
        // Even the file made only of a comment line, which never starts a run, exits 1, and its
        // JSON shows an empty run_messages list.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        const std::string out = r.out;
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
    }
}

// The expected kinds follow the shape of each value. "0x00000064" is ten characters starting with
// 0x, so DWORD. "Player One" has letters past F and a space, so STRING. "00FF" is all hex digits,
// so BINARY.
TEST_F(CliApply, RegistryDryRunShowsEachValuesKind) {
    const CliRun r = Apply(CodeFile("#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\Game\r\n"
                                    "#CODE_START:\r\nVolume-0x00000064\r\nName-Player One\r\nFlags-00FF\r\n#CODE_END:\r\n") +
                           " --dry-run");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(After(r.out, "dry run:"),
              "dry run:  nothing written\n  Volume: DWORD 0x00000064\n  Name: STRING Player One\n  Flags: BINARY 00FF\n");
}

TEST_F(CliApply, AGameWeMayNotWriteIsRefusedAndStderrSaysWhy) {
    // setpriv needs root to change user, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run keldo as another user";
    test::ChildGame game;  // ours (root's); keldo runs as nobody
    ::chmod(dir.Path().c_str(), 0755);
    const std::string file = CodeFile(MemoryCodeFile(game.Name(), {game.At(0) + "-S100"}));
    ::chmod(file.c_str(), 0644);
    // The prefix goes before the keldo command, so keldo runs as uid and gid 65534 with no
    // supplementary groups, against the root-owned game.
    const CliRun r = Apply(file, "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // stdout carries the message-box text, and stderr the reason the system gave for the failed
    // open.
    EXPECT_NE(r.out.find("プロセスハンドルを取得できませんでした"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("keldo: cannot open " + game.Name() + ": Permission denied"), std::string::npos) << r.err;
    // Byte 0 must still be 00: the refused run wrote nothing.
    EXPECT_EQ(game.Bytes(1), "00");
}

// A setgid game is the user's own process, yet the kernel lets none of the
// user's programs write it: the run names that cause.
TEST_F(CliApply, AGameTheSystemGuardsIsNamedAsSuch) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a setgid game and run as another user";
    // The second argument makes the game setgid. The user matches, and still the open fails, with
    // a different reason on stderr than in the permission test above.
    test::ChildGame game(test::ChildGame::UniqueName(), true);  // nobody's, setgid
    ::chmod(dir.Path().c_str(), 0755);
    const std::string file = CodeFile(MemoryCodeFile(game.Name(), {game.At(0) + "-S100"}));
    ::chmod(file.c_str(), 0644);
    const CliRun r = Apply(file, "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("プロセスハンドルを取得できませんでした / このプロセスはシステムに保護されています"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("keldo: cannot open " + game.Name() + ": the system guards this process"), std::string::npos)
        << r.err;
    EXPECT_EQ(game.Bytes(1), "00");
}

TEST_F(CliApply, SaveFileRunPatchesTheFile) {
    const std::string save = dir.File("DATA01.SAV");
    // Sixteen zero bytes, so the only change the run can make is the 64 at offset 2.
    test::WriteBytes(save, std::string(16, '\0'));
    const std::string file = CodeFile("#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:DATA01.SAV\r\n#CODE_START:\r\n0002-S100\r\n#CODE_END:\r\n");
    const CliRun dry = Apply(file + " --save " + save + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out;
    // A file range is shown with eight-digit offsets, 00000002..00000002 for the single byte.
    EXPECT_NE(dry.out.find("    00000002..00000002  now 00  new 64\n"), std::string::npos) << dry.out;
    EXPECT_EQ(test::ReadBytes(save), std::string(16, '\0'));

    const CliRun r = Apply(file + " --save " + save);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("run:      [書き換え完了] ファイルを書き換えました (information)"), std::string::npos) << r.out;
    // The length 3 is needed because the literal begins with NUL bytes, which a plain char-pointer
    // constructor would stop at.
    EXPECT_EQ(test::ReadBytes(save), std::string("\0\0\x64", 3) + std::string(13, '\0'));
}

// The checksum field before and after, as the run would leave it: old value
// plus the change of every byte written (5 + 3 - 1 = 7), and nothing touched.
TEST_F(CliApply, DryRunShowsTheChecksumFieldBeforeAndAfter) {
    const std::string save = dir.File("SAVE01.DAT");
    std::string bytes(17, '\0');
    // Byte 0 starts at 1, so S3 changes it by +2. The field goes 5→7, where adding the written
    // value itself would give 8.
    bytes[0] = 1;
    bytes[0x10] = 5;
    test::WriteBytes(save, bytes);
    // The tail names a one-byte checksum field at hex offset 10. The file is 17 bytes, so offset
    // 0x10 exists.
    const std::string file = CodeFile(
        "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE01.DAT\r\n#CODE_START:\r\n0-S3\r\n#CODE_END:\r\n"
        "#CHECKSUM_ADDRESS_BYTE:10-1\r\n");
    const CliRun dry = Apply(file + " --save " + save + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(dry.err, "");
    EXPECT_NE(dry.out.find("  checksum 10-1  now 05  new 07\n"), std::string::npos) << dry.out;
    const CliRun json = Apply(file + " --save " + save + " --dry-run --json");
    EXPECT_NE(json.out.find("\"checksum\": {\"now\": \"05\", \"new\": \"07\"}"), std::string::npos) << json.out;
    // Neither dry run, plain or JSON, touches the file.
    EXPECT_EQ(test::ReadBytes(save), bytes);
}

TEST_F(CliApply, SaveNamingAnotherFileThanTheCodeFileFixesIsAUsageError) {
    // This code file is in the TITLE/FILENAME/CODE form and names its save file as
    // <Game>\DATA01.SAV. A --save path is then a usage error (exit 2), even with the same base
    // name, and nothing reaches stdout.
    const std::string file = CodeFile("TITLE:Game\r\nFILENAME:<Game>\\DATA01.SAV\r\nCODE:0000-00\r\n");
    const CliRun r = Apply(file + " --save " + dir.File("DATA01.SAV"));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.err, "keldo: the code file fixes the save file as '<Game>\\DATA01.SAV'; --save names another\n");
    EXPECT_EQ(r.out, "");
}

// A pointer as the raw bytes a data line writes: eight, least significant first.
std::string PointerBytes(std::uint64_t p) {
    // Each snprintf writes two digits and a NUL, well inside 17. Example: p = 0x1122 gives
    // "2211000000000000".
    char buf[17];
    std::string out;
    for (int i = 0; i < 8; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>((p >> (8 * i)) & 0xFF));
        out += buf;
    }
    return out;
}

// The game keeps a chain of two pointers in its buffer: at 0, the address of
// 100; at 108, the address of 200. 300..307 hold a null pointer.
void PointerChainInto(test::ChildGame& game, CliApply& test) {
    // base is the address of the game's buffer. The chain is planted by an ordinary apply run, so
    // its setup also relies on plain writes working.
    const std::uint64_t base = game.Address();
    const CliRun r = Apply(test.CodeFile(MemoryCodeFile(
        game.Name(), {game.At(0) + "-" + PointerBytes(base + 0x100), game.At(0x108) + "-" + PointerBytes(base + 0x200),
                      game.At(0x300) + ">" + game.At(0x307) + "-00"})));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(CliApply, APointerChainIsFollowedAndTheDryRunShowsEachStep) {
    test::ChildGame game;
    PointerChainInto(game, *this);
    // Traced: read the pointer at offset 0 to get base+0x100; +8 gives base+0x108; read that to
    // get base+0x200; +4 gives base+0x204, the byte S100 targets.
    const std::string chain = "[[" + game.At(0) + "]+8]+4";
    const std::string file = CodeFile(MemoryCodeFile(game.Name(), {chain + "-S100"}));
    const CliRun dry = Apply(file + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(dry.err, "");
    // The steps at the game's pointer width (a 64-bit game: 16 digits).
    auto wide = [&](std::uint32_t offset) { return std::string(8, '0') + game.At(offset); };
    // The pointer steps print addresses at pointer width, via wide, while the final range uses
    // At's form; the byte at 0x204 is now 04, its own offset's low byte.
    EXPECT_EQ(After(dry.out, "dry run:"), "dry run:  nothing written\n  " + chain + "-S100\n    pointer at " + wide(0) +
                                              " = " + wide(0x100) + "\n    pointer at " + wide(0x108) + " = " +
                                              wide(0x200) + "\n    " + game.At(0x204) + ".." + game.At(0x204) +
                                              "  now 04  new 64\n");
    const CliRun json = Apply(file + " --dry-run --json");
    EXPECT_NE(json.out.find("\"start_steps\": [{\"pointer_at\": \"" + wide(0) + "\", \"value\": \"" + wide(0x100) +
                            "\"}, {\"pointer_at\": \"" + wide(0x108) + "\", \"value\": \"" + wide(0x200) +
                            "\"}], \"start\": \"" + game.At(0x204) + "\""),
              std::string::npos)
        << json.out;
    // Bytes(0x205) covers offsets 0..0x204; substr(0x204 * 2) keeps the last one, which the dry
    // run must leave at 04.
    EXPECT_EQ(game.Bytes(0x205).substr(0x204 * 2), "04");

    const CliRun r = Apply(file + " --json");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"verify_mismatches\": 0"), std::string::npos) << r.out;
    // Offsets 0x204..0x205 after the real run: 64 written by S100, 05 untouched.
    EXPECT_EQ(game.Bytes(0x206).substr(0x204 * 2), "6405");
}

TEST_F(CliApply, AnAddressThatCannotBeFoundWritesNothingAndStderrNamesTheLineAndTheStep) {
    test::ChildGame game;
    PointerChainInto(game, *this);
    struct Case {
        std::string line, err;
    } cases[] = {
        {"[" + game.At(0x300) + "]+8-S1",
         "START: pointer read 1: the pointer at " + game.At(0x300) + " is null"},
        {"[[" + game.At(0) + "]+8]+4>[" + game.At(0x300) + "]-S1",
         "END: pointer read 1: the pointer at " + game.At(0x300) + " is null"},
        {"NOSUCH.DLL+10-S1", "START: no module NOSUCH.DLL is loaded in " + game.Name()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CliRun r = Apply(CodeFile(MemoryCodeFile(game.Name(), {game.At(0x10) + "-S1", c.line})));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "keldo: data line 2 (" + c.line + "): " + c.err + "\n");
        EXPECT_NE(r.out.find("run:      [書き込みエラー] メモリを書き換えられませんでした / データ行 2: " + c.line +
                             " (exclamation)\nstopped:  データ行 2: " + c.line + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(game.Bytes(0x11).substr(0x10 * 2), "10");  // the good line before it is not written either
    }
}

// Needs a system that lists a process's modules (on Linux, from /proc/PID/maps)
// and a test game that runs from a program file of its own name; skipped
// where the modules are not listed.
TEST_F(CliApply, AModuleIsFoundAtItsLoadAddress) {
    bool listed = false;
    try {
        // Probes the process services on this test's own process; a KeldoError from the open
        // counts as no module list.
        listed = !test::RealServices().processes.ProcessOpen(static_cast<std::uint32_t>(::getpid()))->Modules().empty();
    } catch (const KeldoError&) {
    }
    if (!listed) GTEST_SKIP() << "this system's process services list no modules";
    test::ChildGame game;
    // The game's program file, at its load address: the ELF header. Written
    // in quotes; in other letters it is the same module.
    std::string lower = game.Name();
    // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // START is the module's load address given in its own case, and END is the lowercased name +3,
    // so the range is four bytes, all set to 00.
    const std::string line = "\"" + game.Name() + "\">\"" + lower + "\"+3-00";
    const CliRun dry = Apply(CodeFile(MemoryCodeFile(game.Name(), {line})) + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("    START module " + game.Name() + " at "), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("    END   module " + lower + " at "), std::string::npos) << dry.out;
    // The ELF header lies in a page the game may read but not write.
    EXPECT_NE(dry.out.find("  now 7F454C46  new 00000000  (read-only)\n"), std::string::npos) << dry.out;
}

// Uppercase hex without prefix or padding, e.g. 0x172D8 gives "172D8", the form a MODULE+offset
// line takes.
std::string HexOf(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

// The game's value in its image as MODULE+offset and its chained value as
// [[MODULE+offset]+8]+4, with one code file over two starts of the game (a
// PIE: two load addresses) and across the game moving its object.
TEST_F(CliApply, AGameFoundByItsModuleAndAPointerChainAcrossStartsAndMoves) {
    // One name for both starts, so the code file's #PROCESS line matches the game each time.
    const std::string name = test::ChildGame::UniqueName();
    std::string file;
    std::uint64_t firstBase = 0;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        test::ChildGame game(name);
        const std::string module = "\"" + game.Name() + "\"";
        const std::string chain = "[[" + module + "+" + HexOf(game.ChainOffset()) + "]+8]+4";
        // The file is written only at the first start; the second start reuses it, so addresses
        // given relative to the module must hold at a new load base.
        if (file.empty()) {
            file = CodeFile(MemoryCodeFile(name, {module + "+" + HexOf(game.ValueOffset()) + "-L1", chain + "-L2"}));
            firstBase = game.Base();
        } else {
            EXPECT_NE(game.Base(), firstBase);  // moved, and the same file still finds both values
        }
        CliRun r = Apply(file);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        // L1 writes 01000000 at the image value, and L2 writes 02000000 at the chain's end.
        EXPECT_EQ(game.Peek(game.Base() + game.ValueOffset(), 4), "01000000");
        EXPECT_EQ(game.Peek(game.Chained(), 4), "02000000");
        game.Chain("move");
        // The chain is followed again on this run, so after the game moves its object the same
        // file reaches the new place.
        r = Apply(file);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(game.Peek(game.Chained(), 4), "02000000");
        // A null pointer in the chain: nothing of the pass is written.
        game.Chain("null");
        const std::string other = CodeFile(
            MemoryCodeFile(name, {module + "+" + HexOf(game.ValueOffset()) + "-L3", chain + "-L2"}));
        r = Apply(other);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find("keldo: data line 2 (" + chain + "-L2): START: pointer read 2: the pointer at "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(game.Peek(game.Base() + game.ValueOffset(), 4), "01000000");
    }
}

// The game's score, read by its code through a RIP-relative operand, found by
// the bytes of that code: one code file for both versions of the game (an
// update moved its code and data), each over two starts.
TEST_F(CliApply, ASignatureFindsTheSameValueInBothVersionsOfTheGameAndAcrossStarts) {
    const std::string name = test::ChildGame::UniqueName();
    const std::string line = "@({8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)-L999";
    const std::string file = CodeFile(MemoryCodeFile(name, {line}));
    std::uint64_t firstFunction = 0;
    for (const int version : {1, 2}) {
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("version " + std::to_string(version) + ", start " + std::to_string(start));
            test::ChildGame game(name, false, version);
            // Version 1's offset is taken on each of its starts; every start of version 2 must
            // find the function elsewhere.
            if (version == 1) firstFunction = game.FunctionOffset();
            else EXPECT_NE(game.FunctionOffset(), firstFunction);
            EXPECT_EQ(game.Score(), "5A5A1334");  // 100 + 5A5A1234
            const CliRun dry = Apply(file + " --dry-run");
            EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
            EXPECT_NE(dry.out.find("    signature in " + name + " at "), std::string::npos) << dry.out;
            EXPECT_NE(dry.out.find("    relative at "), std::string::npos) << dry.out;
            const CliRun r = Apply(file);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(game.Score(), "5A5A161B");  // 999 + 5A5A1234
        }
    }
}

TEST_F(CliApply, ASignatureNotFoundFoundTwiceOrInAModuleNotLoadedWritesNothingAndSaysWhich) {
    test::ChildGame game;
    const std::string good = "@({8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)-L1";
    const struct {
        std::string line;
        std::string said;
    } cases[] = {
        {"{" + game.Name() + ": 05 34 12 5A 5C}-00", "): START: signature: not found in " + game.Name()},
        {"{05 34 12 5A}-00", "): START: signature: matches 2 places in " + game.Name()},
        {"{NOSUCH.SO: 90}-00", "): START: no module NOSUCH.SO is loaded in " + game.Name()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CliRun r = Apply(CodeFile(MemoryCodeFile(game.Name(), {good, c.line})));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find("keldo: data line 2 (" + c.line + c.said), std::string::npos) << r.err;
        // The good first line is not written either, so the score keeps its starting value.
        EXPECT_EQ(game.Score(), "5A5A1334") << "nothing of the pass is written";
        // Each case runs three ways: plain, which must give an error on stderr; --json, which must
        // give failed_data_line 2; and --dry-run --json, which must carry an error field.
        const CliRun json = Apply(CodeFile(MemoryCodeFile(game.Name(), {good, c.line})) + " --json");
        EXPECT_NE(json.out.find("\"failed_data_line\": 2, \"error\": \"keldo: data line 2 ("), std::string::npos) << json.out;
        const CliRun dry = Apply(CodeFile(MemoryCodeFile(game.Name(), {good, c.line})) + " --dry-run --json");
        EXPECT_NE(dry.out.find("\"error\": \""), std::string::npos) << dry.out;
    }
}

// A code patch: the score function made to return 7 (mov eax, 7; ret), found
// by its bytes; the dry run says the range is code.
TEST_F(CliApply, ACodePatchChangesWhatTheGamesFunctionReturns) {
    test::ChildGame game;
    // Without the @( ... ) form, the match address itself is where the six bytes go, over the
    // start of the matched code.
    const std::string file = CodeFile(MemoryCodeFile(game.Name(), {"{8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}-B807000000C3"}));
    const CliRun dry = Apply(file + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("  new B807000000C3  (code)\n"), std::string::npos) << dry.out;
    const CliRun r = Apply(file + " --json");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"verify_mismatches\": 0"), std::string::npos) << r.out;
    // Score prints without leading zeros, so the patched function's result reads "7".
    EXPECT_EQ(game.Score(), "7");
}

TEST_F(CliApply, AModuleNameWithADashNeedsQuotesAndTheMessageSaysSo) {
    const CliRun r = Apply(CodeFile(MemoryCodeFile("moon-buggy", {"moon-buggy+172D8-L5"})));
    EXPECT_EQ(r.status, 1);
    // Only the error number and the opening of the quoting hint are checked, each by containment.
    EXPECT_NE(r.out.find("エラー番号 13"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" / 「-」を含むモジュール名は二重引用符"), std::string::npos) << r.out;
}

TEST_F(CliApply, OfSeveralGamesOfTheNameTheRunSaysWhichAndPidChooses) {
    const std::string name = test::ChildGame::UniqueName();
    test::ChildGame a(name), b(name);
    // The file names one address for both games, so the test only means something when the two
    // buffers lie at the same address.
    if (a.Address() != b.Address()) GTEST_SKIP() << "the two games' buffers lie apart";
    const CliRun first = Apply(CodeFile(MemoryCodeFile(a.Name(), {a.At(0) + "-S9"})));
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.err.find("keldo: 2 processes are named " + a.Name() + "; using process "), std::string::npos)
        << first.err;
    // Exactly one of the two games holds 09 after the run.
    EXPECT_EQ((a.Bytes(1) == "09" ? 1 : 0) + (b.Bytes(1) == "09" ? 1 : 0), 1);  // one of them, not both

    // Sets byte 0 back to 00 in the process the run picks, before the --pid run must show 09 in b.
    const CliRun back = Apply(CodeFile(MemoryCodeFile(a.Name(), {a.At(0) + "-00"})));
    ASSERT_EQ(back.status, 0);
    const std::string nine = CodeFile(MemoryCodeFile(a.Name(), {a.At(0) + "-S9"}));
    const CliRun chosen = Apply(nine + " --pid " + std::to_string(b.Pid()));
    EXPECT_EQ(chosen.status, 0) << chosen.out;
    EXPECT_EQ(chosen.err, "");
    EXPECT_EQ(b.Bytes(1), "09");

    // The test's own pid is a running process under another name, so the run refuses it with exit
    // 1.
    const CliRun other = Apply(nine + " --pid " + std::to_string(::getpid()));
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("keldo: process " + std::to_string(::getpid()) + " is not " + a.Name() + " (it runs "),
              std::string::npos)
        << other.err;
    // The largest 32-bit value parses as a pid, unlike 99999999999, which is a usage error, but no
    // process has it.
    const CliRun gone = Apply(nine + " --pid 4294967295");
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err, "keldo: no process 4294967295 is running\n");
}

// Windows games on Linux run under Wine, an NT system: a file for Windows 2000
// and later is taken without --host-os.
TEST_F(CliApply, OnLinuxAFileForNtIsTakenByDefault) {
    const std::string file = CodeFile(
        "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:GAME.EXE\r\n#OS_TYPE:WIN2K\r\n#CODE_START:\r\n1000-S1\r\n#CODE_END:\r\n");
    // Uses show rather than apply: the file is taken by default (exit 0), and naming another host
    // OS makes it refused (exit 1).
    EXPECT_EQ(test::RunKeldo("show " + file).status, 0);
    EXPECT_EQ(test::RunKeldo("show " + file + " --host-os OtherOS").status, 1);
}

TEST_F(CliApply, UsageErrorsExitWithTwo) {
    // Each argument set must exit 2 with the usage text: no file, a pass count of zero or not a
    // number, --save without a value, an unknown option, and a pid that is zero, negative or
    // beyond 32 bits.
    for (const char* args : {"", "x.kld --passes 0", "x.kld --passes many", "x.kld --save", "x.kld --bogus",
                             "x.kld --pid 0", "x.kld --pid -3", "x.kld --pid 99999999999"}) {
        const CliRun r = Apply(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: keldo apply"), std::string::npos) << args;
    }
}

}  // namespace
}  // namespace keldo

namespace keldo {
namespace {

// The part of apply's JSON that says why a run did not start: the boxes and the data line.
std::string Refusal(const std::string& json) {
    // A JSON without run_messages returns a placeholder holding the whole text, so the equality
    // check fails visibly.
    const auto from = json.find("\"run_messages\"");
    if (from == std::string::npos) return "<no run_messages in " + json + ">";
    // Takes from "run_messages" through the first ']' after it, which ends the list only while no
    // message text contains a ']'.
    std::string out = json.substr(from, json.find(']', from) - from + 1);
    const auto line = json.find("\"failed_data_line\": ");
    // Appends "failed_data_line": N up to the next comma or brace, e.g. "failed_data_line": 3;
    // when the key is absent, nothing is added.
    if (line != std::string::npos) out += json.substr(line, json.find_first_of(",}", line) - line);
    return out;
}

// --dry-run is the run's own checks: it refuses where the run refuses, with
// the same boxes and the same data line, and then the run writes nothing.
TEST(CliDryRun, RefusesExactlyWhereTheRunRefuses) {
    test::TempDir dir;
    const std::string save = dir.File("SAVE01.DAT");
    // 32 bytes of 0x11. Every case ends by checking these bytes, so neither the dry run nor the
    // run may write.
    test::WriteBytes(save, std::string(32, '\x11'));
    test::WriteBytes(dir.File("OTHER.DAT"), "x");
    ::mkdir(dir.File("FOLDER.DAT").c_str(), 0755);
    auto file = [](const std::string& tail, const std::string& code) {
        // tail goes after #CODE_END:, where the header-like options (#TIME_STAMP,
        // #CHECKSUM_ADDRESS_BYTE) are placed.
        return "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE01.DAT\r\n#CODE_START:\r\n" + code + "#CODE_END:\r\n" + tail;
    };
    struct Case {
        const char* name;
        std::string code, args;
        const char* refusal;  // a piece of the boxes' JSON
        // Zero means the refusal must carry no failed_data_line at all.
        int line;
    } cases[] = {
        {"empty path", file("", "0-00\r\n"), "--save ''", "を入力してください", 0},
        {"no such file", file("", "0-00\r\n"), "--save " + dir.File("NONE.DAT"), "ファイルが存在しません", 0},
        {"a folder", file("", "0-00\r\n"), "--save " + dir.File("FOLDER.DAT"), "ファイルが存在しません", 0},
        {"another name", file("", "0-00\r\n"), "--save " + dir.File("OTHER.DAT"), "と異なっています", 0},
        {"another time stamp", file("#TIME_STAMP:99/01/01 00:00\r\n", "0-00\r\n"), "--save " + save,
         "ファイルの更新日付・時間が異なっています", 0},
        {"a checksum field that is no field", file("#CHECKSUM_ADDRESS_BYTE:10-9\r\n", "0-00\r\n"), "--save " + save,
         "エラー番号 5", 0},
        {"the third data line", file("", "0-00\r\n1-01\r\n30-ZZ\r\n"), "--save " + save, "エラー番号 13", 3},
        {"a memory line", MemoryCodeFile("GAME.EXE", {"1000-S1", "1001-"}), "", "エラー番号 5", 2},
        {"no such game", MemoryCodeFile("NOGAME-" + std::to_string(::getpid()) + ".EXE", {"1000-S1"}), "",
         "プロセスハンドルを取得できませんでした", 0},
        {"a registry line without data",
         "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\Game\r\n#CODE_START:\r\n"
         "Volume-0x00000064\r\nName-\r\n#CODE_END:\r\n",
         "", "「値の名前-データ」の形になっていない行があります", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same code.kld path, so the dry run and the run read identical
        // content.
        const std::string path = dir.File("code.kld");
        test::WriteBytes(path, c.code);
        const CliRun dry = Apply(path + " " + c.args + " --json --dry-run");
        const CliRun run = Apply(path + " " + c.args + " --json");
        EXPECT_EQ(dry.status, 1) << dry.out;
        EXPECT_EQ(run.status, 1) << run.out;
        // The dry run and the run must give equal refusals, boxes and data line both, not just
        // each a refusal.
        EXPECT_EQ(Refusal(dry.out), Refusal(run.out));
        EXPECT_NE(Refusal(run.out).find(c.refusal), std::string::npos) << run.out;
        if (c.line) EXPECT_NE(Refusal(run.out).find("\"failed_data_line\": " + std::to_string(c.line)), std::string::npos);
        else EXPECT_EQ(Refusal(run.out).find("failed_data_line"), std::string::npos);
        // Checked after both runs, so a case where the real run wrote would fail here.
        EXPECT_EQ(test::ReadBytes(save), std::string(32, '\x11'));
    }
}

}  // namespace
}  // namespace keldo
