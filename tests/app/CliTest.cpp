// The keldo command line, run as a real process on real code files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "resources/Version.h"

#include "support/CliRun.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

using test::CliRun;

// g++ names the address sanitizer with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELDO_CLANG_ASAN 1
#endif
#endif
#ifndef KELDO_CLANG_ASAN
#define KELDO_CLANG_ASAN 0
#endif

// Runs keldo with the given arguments; `prefix` goes in front of the command, as the callers use
// it for environment settings or a `ulimit`, so the command line passes through a shell.
CliRun Run(const std::string& args, const std::string& prefix = {}) { return test::RunKeldo(args, prefix); }

// keldo show and the like: only a usage error has anything to say on stderr:
// anything else there (a sanitizer report, an escaped exception) fails the
// test, even when the exit status looks like an ordinary refusal.
CliRun Keldo(const std::string& args, bool usageError = false, const std::string& prefix = {}) {
    CliRun r = Run(args, prefix);
    // A usage error must print the show usage text on stderr, even when the command was not show;
    // every other run must leave stderr empty.
    if (usageError) EXPECT_NE(r.err.find("usage: keldo show"), std::string::npos) << args << "\n" << r.err;
    else EXPECT_EQ(r.err, "") << args;
    return r;
}

// The cases are no arguments, an unknown command, show without a file, a host system name that
// show does not know, and an unknown option.
TEST(Cli, UsageErrorsExitWithTwo) {
    for (const char* args : {"", "open x.kld", "show", "show a.kld --host-os WIN10", "show a.kld --bogus"})
        EXPECT_EQ(Keldo(args, true).status, 2) << args;
}

// Asking for the usage or the version is no error: it goes to stdout with
// status 0; a usage error goes to stderr with status 2. Either way the other
// stream stays empty.
TEST(Cli, HelpAndVersionGoToStdoutUsageErrorsToStderr) {
    // One invocation, with its expected status and the texts that must or must not appear on the
    // stream that status selects.
    struct Case {
        const char* args;
        int status;
        std::vector<const char*> said;     // on stdout for status 0, else on stderr
        std::vector<const char*> notSaid;  // on that stream
    };
    // An extra word after a help request turns it into a usage error: `help show apply`,
    // `--version now` and `show --help x.kld` all end with status 2.
    const Case cases[] = {
        {"--help", 0, {"usage: keldo show", "usage: keldo apply", "usage: keldo write", "keldo --version"}, {}},
        {"-h", 0, {"usage: keldo show", "usage: keldo apply", "usage: keldo write"}, {}},
        {"help", 0, {"usage: keldo show", "usage: keldo apply", "usage: keldo write"}, {}},
        {"help apply", 0, {"usage: keldo apply", "--dry-run"}, {"usage: keldo show", "usage: keldo write"}},
        {"help show", 0, {"usage: keldo show", "--host-os"}, {"usage: keldo apply", "usage: keldo write"}},
        {"help write", 0, {"usage: keldo write", "--kind"}, {"usage: keldo show", "usage: keldo apply"}},
        {"write --help", 0, {"usage: keldo write"}, {"usage: keldo show"}},
        {"show -h", 0, {"usage: keldo show"}, {"usage: keldo write"}},
        {"help help", 0, {"usage: keldo help"}, {"usage: keldo show"}},
        {"", 2, {"usage: keldo show", "usage: keldo write"}, {}},
        {"help bogus", 2, {"keldo: unknown command 'bogus'", "usage: keldo show"}, {}},
        {"help show apply", 2, {"usage: keldo show"}, {}},
        {"--bogus", 2, {"keldo: unknown command '--bogus'", "usage: keldo apply"}, {}},
        {"--version now", 2, {"usage: keldo show"}, {}},
        {"show --help x.kld", 2, {"usage: keldo show"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = test::RunKeldo(c.args);
        EXPECT_EQ(r.status, c.status);
        // Status 0 means the answer is on stdout; any other status means it is on stderr.
        const std::string& said = c.status == 0 ? r.out : r.err;
        // The stream that was not chosen must stay empty.
        EXPECT_EQ(c.status == 0 ? r.err : r.out, "");
        for (const char* text : c.said) EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
        for (const char* text : c.notSaid) EXPECT_EQ(said.find(text), std::string::npos) << text << "\n" << said;
    }
    const CliRun version = test::RunKeldo("--version");
    EXPECT_EQ(version.status, 0);
    // `KELDO_VERSION_TEXT` is joined to the literals at compile time, so the expected line is
    // exactly `keldo `, the version and a newline.
    EXPECT_EQ(version.out, "keldo " KELDO_VERSION_TEXT "\n");
    EXPECT_EQ(version.err, "");
}

// A file holding only a comment line is refused with status 1, yet the JSON still carries every
// header field, empty or zero, and null for the format, target and window.
TEST(Cli, RefusedFilesPrintTheirMessagesAsJson) {
    test::TempDir dir;
    const std::string comments = dir.File("comments.kld");
    test::WriteBytes(comments, "' only a comment\r\n");
    CliRun r = Keldo("show --json " + comments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\"format\": null, \"target\": null, \"accepted\": false, \"messages\": [{\"text\": "
              "\"コードファイルではありません\", \"title\": \"形式エラー\", \"icon\": \"exclamation\"}], "
              "\"header\": {\"TargetFileName\": \"\", \"TargetProcessName\": \"\", \"TargetRegistryKey\": \"\", "
              "\"ChecksumAddress\": \"\", \"TimeStamp\": \"\", \"SleepTime\": 0, \"Checksums\": []}, \"data_lines\": [], \"window\": null}\n");

    // A missing file is also refused on stdout with status 1; `Keldo` has already checked that
    // stderr stayed empty.
    r = Keldo("show " + dir.File("missing.kld"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ファイルが存在しません"), std::string::npos) << r.out;
}

TEST(Cli, SaysSoWhenTheFileNeedsARegistryThisSystemLacks) {
    test::TempDir dir;
    const std::string path = dir.File("install.kld");
    // A save-file code whose install path must be read from the registry.
    test::WriteBytes(path, "#KELDO_FILE:\r\n#TARGET:FILE\r\n#REGKEY_INSTALL_PATH:HKEY_CURRENT_USER\\Software\\G\r\n"
                           "#REGDATA_INSTALL_PATH:Path\r\n#FILE:A.SAV\r\n#CODE_START:\r\n0100-FF\r\n#CODE_END:\r\n");
    // The missing registry is only a note: the file is still accepted with status 0.
    const CliRun r = Keldo("show " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("note:     このシステムではレジストリを使用できません\n"), std::string::npos) << r.out;
    // The path stays the user's to choose.
    EXPECT_NE(r.out.find("txtSavFilePathEnabled: yes"), std::string::npos) << r.out;
}

// `tail` starts at `"SleepTime` only for the process case, so its sleep time from `#SLEEP_TIME` is
// checked too; the others compare from `"data_lines` onwards.
TEST(Cli, AcceptedFilesShowTheirWindowValues) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::string args;
        int status;
        std::string tail;  // from "data_lines" to the end
    } cases[] = {
        {"process", "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:GAME.EXE\r\n#CODE_START:\r\nHP:0041A2C0-L9999\r\n"
                    "#CODE_END:\r\n#REFRESH_RATE:2.5\r\n#SLEEP_TIME:3\r\n",
         "", 0,
         "\"SleepTime\": 3, \"Checksums\": []}, \"data_lines\": [\"0041A2C0-L9999\"], \"window\": {\"name\": \"frmMemEdit\", "
         "\"lblProcessName\": \"GAME.EXE\", \"Timer1Interval\": 2500}}\n"},
        {"registry", "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\Game\r\n"
                     "#CODE_START:\r\nPath-C:\\Games\r\n#CODE_END:\r\n",
         "", 0,
         "\"data_lines\": [\"Path-C:\\\\Games\"], \"window\": {\"name\": \"frmRegEdit\", "
         "\"lblRegistryKey\": \"HKEY_CURRENT_USER\\\\Software\\\\Game\"}}\n"},
        {"save file in UTF-8", "\xEF\xBB\xBF#SFX_CODE_TEXT\r\n#対象ファイル=\"C:\\G\\DATA01.SAV\"\r\n0100-FF\r\n#END_CODE_TEXT\r\n",
         "", 0,
         "\"data_lines\": [\"0100-FF\"], \"window\": {\"name\": \"frmFileEdit\", \"lblSavFileName\": \"DATA01.SAV\", "
         "\"txtSavFilePath\": \"\", \"txtSavFilePathEnabled\": true, \"cmdCodeSearchEnabled\": true}}\n"},
        {"another system", "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:A.SAV\r\n#OS_TYPE:WIN2K\r\n#CODE_START:\r\n0-0\r\n#CODE_END:\r\n",
         "--host-os WINDOWS_9X", 1,
         "\"data_lines\": [], \"window\": {\"name\": \"frmFileEdit\", \"lblSavFileName\": \"A.SAV\", "
         "\"txtSavFilePath\": \"\", \"txtSavFilePathEnabled\": true, \"cmdCodeSearchEnabled\": true}}\n"},
    };
    // Every case writes the same case.kld, so each run reads only the file just written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("case.kld");
        test::WriteBytes(path, c.file);
        // An empty `c.args` leaves a trailing space on the command, which the shell ignores.
        const CliRun r = Keldo("show " + path + " --json " + c.args);
        EXPECT_EQ(r.status, c.status);
        const auto p = r.out.find("\"SleepTime\": ");
        // ASSERT stops the case here, because `substr` at npos would throw.
        ASSERT_NE(p, std::string::npos) << r.out;
        // `rfind(..., 0) == 0` is a prefix test. Expected values: REFRESH_RATE 2.5 gives
        // Timer1Interval 2500, and the BOM-prefixed UTF-8 file shows only DATA01.SAV as its file
        // name, with the path field empty.
        const std::string from = c.tail.rfind("\"SleepTime", 0) == 0 ? r.out.substr(p) : r.out.substr(r.out.find("\"data_lines"));
        EXPECT_EQ(from, c.tail);
    }
}

// keldo write with the code text on standard input; refusals are told on stderr.
CliRun KeldoWrite(const std::string& args, const std::string& stdinText = {}) {
    // write reads its code from standard input, so the text is put in a file of its own and fed in
    // with the shell's `<`. Even an empty text makes an empty file, so the process never waits on
    // a terminal.
    test::TempDir inDir;
    test::WriteBytes(inDir.File("stdin"), stdinText);
    // Unlike `Keldo`, stderr is not checked here, because write reports its refusals there.
    return Run("write " + args + " <" + inDir.File("stdin"));
}

TEST(CliWrite, WritesWhatShowLoadsBack) {
    test::TempDir dir;
    // The code file has LF line ends; the written code file must use CR LF throughout.
    test::WriteBytes(dir.File("code.txt"), "00401000-63\n00401004-S100\n");
    const std::string out = dir.File("mem.kld");
    // `--os win2000` is written as `#OS_TYPE:WIN2K`, and refresh rate 10 reads back below as
    // Timer1Interval 10000.
    CliRun r = KeldoWrite("--kind process --name GAME.EXE --code " + dir.File("code.txt") +
                          " --refresh-rate 10 --sleep-time 5 --os win2000 -o " + out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadBytes(out),
              "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:GAME.EXE\r\n#OS_TYPE:WIN2K\r\n#CODE_START:\r\n"
              "00401000-63\r\n00401004-S100\r\n#CODE_END:\r\n#REFRESH_RATE:10\r\n#SLEEP_TIME:5\r\n");
    // The host system is given to match the file's WIN2K, so show accepts it with status 0.
    r = Keldo("show --json --host-os WINDOWS_NT/2000 " + out);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"TargetProcessName\": \"GAME.EXE\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"SleepTime\": 5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"data_lines\": [\"00401000-63\", \"00401004-S100\"], \"window\": {\"name\": \"frmMemEdit\", "
                         "\"lblProcessName\": \"GAME.EXE\", \"Timer1Interval\": 10000}"),
              std::string::npos)
        << r.out;

    // The code text from standard input, for a save file with a time stamp to normalise.
    const std::string file = dir.File("file.kld");
    // `--code -` takes the code from stdin. The time stamp in ISO spelling is stored normalised to
    // two-digit year, month and day with hour and minute.
    r = KeldoWrite("--kind file --name A.SAV --code - --checksum 10-2 --time-stamp '2024-03-04 05:06' -o " + file,
                   "0100-FF");
    EXPECT_EQ(r.status, 0) << r.err;
    r = Keldo("show --json " + file);
    EXPECT_NE(r.out.find("\"ChecksumAddress\": \"10-2\", \"TimeStamp\": \"24/03/04 05:06\""), std::string::npos)
        << r.out;
    // Both kinds of checksum in one field, in their order; the file reads back with them.
    r = KeldoWrite("--kind file --name A.SAV --code - --checksum '1FF0-1; CRC-16/XMODEM BE 0 2>1F ;SHA-1 20 0>1F' -o " +
                       file,
                   "0100-FF");
    // Parts of the field are split on `;` with their spaces trimmed. The address-byte part becomes
    // `#CHECKSUM_ADDRESS_BYTE`, and each checksum line gets its own `#CHECKSUM`, in the given
    // order, after `#CODE_END:`.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test::ReadBytes(file).find("#CODE_END:\r\n#CHECKSUM_ADDRESS_BYTE:1FF0-1\r\n"
                                         "#CHECKSUM:CRC-16/XMODEM BE 0 2>1F\r\n#CHECKSUM:SHA-1 20 0>1F\r\n"),
              std::string::npos);
    r = Keldo("show --json " + file);
    EXPECT_NE(r.out.find("\"ChecksumAddress\": \"1FF0-1\", \"TimeStamp\": \"\", \"SleepTime\": 0, "
                         "\"Checksums\": [\"CRC-16/XMODEM BE 0 2>1F\", \"SHA-1 20 0>1F\"]"),
              std::string::npos)
        << r.out;

    // Signatures, relative operands and the values of 4 and 8 bytes, labelled
    // as a user writes them, come back as the data lines they are.
    const std::string code = "\xE3\x82\xB9\xE3\x82\xB3\xE3\x82\xA2:@({GAME.EXE: 8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)-L999\n"
                             "{48 8B 05 ????????}-%F100.5\n\"my-game.exe\"+10>\"my-game.exe\"+1F-%Q-1";
    // The first line carries a label before a colon; the expected show text lists that line
    // starting at `@(`, so the label is not part of the data line.
    const std::string sig = dir.File("sig.kld");
    r = KeldoWrite("--kind process --name GAME.EXE --code - -o " + sig, code);
    EXPECT_EQ(r.status, 0) << r.err;
    r = Keldo("show " + sig);
    // Plain show lists each data line indented by two spaces; for typed values it adds the decoded
    // value and its bytes.
    EXPECT_NE(r.out.find("data lines: 3\n  @({GAME.EXE: 8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)-L999\n"
                         "  {48 8B 05 ????????}-%F100.5    float 100.5 = 0000C942\n"
                         "  \"my-game.exe\"+10>\"my-game.exe\"+1F-%Q-1    int64 -1 (18446744073709551615) = FFFFFFFFFFFFFFFF\n"),
              std::string::npos)
        << r.out;
}

TEST(CliWrite, RefusedFieldsAndUsageErrorsWriteNothing) {
    test::TempDir dir;
    const std::string out = dir.File("out.kld");
    struct Case {
        const char* args;
        int status;
        const char* said;
    };
    // Field refusals exit with status 1 and carry the authoring window's Japanese messages. An
    // option with no field for the chosen kind, an unknown kind or an unknown system is a usage
    // error with status 2. An unreadable `--code` file is status 1.
    const Case cases[] = {
        {"--kind registry --name '  ' --code -", 1, "入力エラー: KEY を入力してください"},
        {"--kind process --name G.EXE --code - --refresh-rate 0", 1, "1 ～ 99 までの数字を入力して下さい"},
        {"--kind file --name A.SAV --code - --time-stamp '99/99/99 99:99'", 1, "YY/MM/DD hh:ss"},
        {"--kind file --name A.SAV --code - --checksum 'CRC-32 1FC'", 1, "入力エラー: 「アドレス-バイト数」"},
        {"--kind file --name A.SAV --code - --checksum '10-2;10-1'", 1, "「アドレス-バイト数」"},
        {"--kind file --name A.SAV --code - --checksum 'SUM8 0 0>FF;SUM8 10'", 1, "チェックサムの順序が正しくありません"},
        {"--kind registry --name K --code - --sleep-time 5", 2, "--sleep-time has no field for this kind"},
        {"--kind process --name G.EXE --code - --checksum 10-2", 2, "--checksum has no field"},
        {"--kind disk --name G --code -", 2, "unknown kind"},
        {"--kind process --name G.EXE --code - --os win10", 2, "unknown system"},
        {"--kind file --name A.SAV --code /no/such/file", 1, "cannot read the code text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The same `-o` path is used for every case; since no case may write, each existence check
        // sees only its own run.
        const CliRun r = KeldoWrite(std::string(c.args) + " -o " + out, "0100-FF");
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_FALSE(test::Exists(out));
    }
    // Leaving out `-o` is a usage error.
    EXPECT_EQ(KeldoWrite("--kind file --name A.SAV --code -", "0100-FF").status, 2) << "no -o";
}

TEST(Cli, JsonIsValidUtf8WhateverTheFileHolds) {
    test::TempDir dir;
    const std::string path = dir.File("stray.kld");
    // The BOM is followed by a byte that is not valid UTF-8, inside the file name.
    test::WriteBytes(path, "\xEF\xBB\xBF#FILE:\xFF;\r\n#DATA:0010=00;\r\n");
    const CliRun r = Keldo("show --json " + path);
    // The file is refused, yet its header and window still name the file.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(utf8::IsValid(r.out)) << r.out;
    // The stray byte appears as U+FFFD, so the output stays valid UTF-8.
    EXPECT_NE(r.out.find("\"TargetFileName\": \"\xEF\xBF\xBD\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"lblSavFileName\": \"\xEF\xBF\xBD\""), std::string::npos) << r.out;
}

// Millions of empty lines are dropped while the file is split: reading one
// stays within a few times the file's size, far below what a string per line
// took. The limit holds the whole process (program, libraries and all).
TEST(Cli, MillionsOfEmptyLinesFitInLittleMemory) {
    test::TempDir dir;
#if defined(__SANITIZE_ADDRESS__) || KELDO_CLANG_ASAN
    // The sanitizer reserves terabytes of address space: limit what it really uses.
    const std::string limit = "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=400\" ";
#else
    // `ulimit -v` counts KiB, so the shell and the keldo it starts share about 195 MiB of address
    // space.
    const std::string limit = "ulimit -v 200000 && ";
#endif
    for (const char* lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
        std::string bytes;
        // 16 MiB of bytes: 16,777,216 LF lines or 8,388,608 CR LF lines.
        const std::size_t size = 16u << 20;
        bytes.reserve(size);
        while (bytes.size() + std::strlen(lineEnd) <= size) bytes += lineEnd;
        const std::string path = dir.File("empty.kld");
        test::WriteBytes(path, bytes);
        // The limit is passed as the command prefix. A sanitizer RSS report would land on stderr,
        // and `Keldo` fails the test on that.
        const CliRun r = Keldo("show " + path, false, limit);
        // A file of nothing but empty lines holds no code, so it is refused as not a code file.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("コードファイルではありません"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace keldo
