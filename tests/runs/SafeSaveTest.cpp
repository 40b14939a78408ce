// What a save file goes through when keldo apply is stopped, the disk fills,
// the backup's name is a link, the folder takes no new file, or two runs meet:
// at every moment the save file is the old one or the patched one, and nothing
// of the run's own is left behind once the next run is through. keldo runs as
// a real process on real files; scripts/kill-test runs the kill loop longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/SaveJournal.h"
#include "support/ChildGame.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

extern char** environ;

namespace keldo {
namespace {

using test::CliRun;

constexpr std::size_t kSaveSize = 4u << 20;

// A save of 4 MiB, and a code file of 93 data lines spread over it (a fill
// among them) with a 2-byte checksum.
std::string Original() {
    std::string s(kSaveSize, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return s;
}

std::string CodeFileText() {
    std::string code = "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE.DAT\r\n#CODE_START:\r\n";
    char line[64];
    for (int i = 0; i < 92; ++i) {
        std::snprintf(line, sizeof line, "%X-L%d\r\n", 0x100 + i * 0xB000, 1000 + i);
        code += line;
    }
    code += "200000>20FFFF-A55A\r\n#CODE_END:\r\n#CHECKSUM_ADDRESS_BYTE:10-2\r\n";
    return code;
}

// keldo apply started as a child; stdout and stderr go nowhere.
pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KELDO_CLI_PATH, "apply"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawn(&pid, KELDO_CLI_PATH, &actions, nullptr, raw.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or 128 + the signal that ended it.
int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Names in the folder that are the runs' own (temporary files, journals).
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".keldo-") != std::string::npos) names.push_back(name);
    }
    return names;
}

class SafeSave : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteBytes(code, CodeFileText());
        test::WriteBytes(save, original);
        // The patched file, from a run nobody stops.
        const CliRun r = test::RunKeldo("apply " + code + " --save " + save);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        patched = test::ReadBytes(save);
        ASSERT_NE(patched, original);
        test::WriteBytes(save, original);
    }
    CliRun Apply(const std::string& args, const std::string& prefix = {}) {
        return test::RunKeldo("apply " + code + " --save " + save + " " + args, prefix);
    }

    test::TempDir dir;
    const std::string save = dir.File("SAVE.DAT");
    const std::string bak = save + ".bak";
    const std::string code = dir.File("code.kld");
    const std::string original = Original();
    std::string patched;
};

TEST_F(SafeSave, KilledAtAnyMomentTheSaveIsOldOrNewAndTheNextRunFinishes) {
    // How long a whole run takes here, to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Start({code, "--save", save, "--backup"})), 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    std::mt19937 random(20261212);

    // In place: the save has a second name, so it is written where it lies;
    // a kill may leave it part written, but then always with its record.
    const std::string second = dir.File("SECOND.NAME");
    const struct {
        int signal;
        bool backup, inPlace;
    } kinds[] = {{SIGKILL, false, false}, {SIGKILL, true, false}, {SIGTERM, false, false},
                 {SIGTERM, true, false},  {SIGKILL, false, true}, {SIGKILL, true, true}};
    for (const auto& kind : kinds) {
        ::unlink(second.c_str());
        if (kind.inPlace) {
            ASSERT_EQ(::link(save.c_str(), second.c_str()), 0);
        }
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(std::string(kind.signal == SIGKILL ? "SIGKILL" : "SIGTERM") +
                         (kind.backup ? ", backup" : "") + (kind.inPlace ? ", in place" : "") + ", round " +
                         std::to_string(round));
            test::WriteBytes(save, original);
            std::vector<std::string> args = {code, "--save", save};
            if (kind.backup) args.push_back("--backup");
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole * 1.2) *
                               std::uniform_real_distribution<double>(0, 1)(random);
            const pid_t pid = Start(args);
            std::this_thread::sleep_for(delay);
            ::kill(pid, kind.signal);
            const int status = Wait(pid);
            const std::string now = test::ReadBytes(save);
            EXPECT_TRUE(now == original || now == patched || (kind.inPlace && test::Exists(save + ".keldo-journal")))
                << "torn without a record, after " << delay.count() << " us";
            if (kind.signal == SIGTERM) {
                EXPECT_TRUE(status == 0 || status == 143) << status;
            }
            if (test::Exists(bak)) {
                EXPECT_TRUE(test::ReadBytes(bak) == original) << "a backup holds the original";
            }
            // The next run goes through and cleans up after the stopped one.
            EXPECT_EQ(Wait(Start(args)), 0);
            EXPECT_TRUE(test::ReadBytes(save) == patched) << "the checksum is changed once";
            EXPECT_FALSE(test::Exists(bak));
            EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
            if (kind.inPlace) {
                EXPECT_TRUE(test::ReadBytes(second) == patched) << "both names, one file";
            }
        }
    }
    ::unlink(second.c_str());
}

// A small disk of its own, where this machine lets the test mount one (as
// root, with the right to mount); elsewhere these tests are skipped (a file
// size limit is not a full disk) and the stand-in's full disk of the run's
// own tests stands in.
class FullDisk : public SafeSave {
protected:
    void TearDown() override {
        if (mounted) ::umount2(small.c_str(), MNT_DETACH);
    }
    // The folder with room for `bytes`, holding a copy of the save; false when
    // no such file system can be made here.
    bool Prepare(std::size_t bytes) {
        std::filesystem::create_directories(small);
        mounted = ::geteuid() == 0 &&
                  ::mount("tmpfs", small.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
        if (!mounted) return false;
        smallSave = small + "/SAVE.DAT";
        test::WriteBytes(smallSave, original);
        return true;
    }
    CliRun ApplyThere(const std::string& extra, const std::string& codeFile) {
        return test::RunKeldo("apply " + codeFile + " --save " + smallSave + " " + extra);
    }
    const std::string small = dir.File("small");
    std::string smallSave;
    bool mounted = false;
};

TEST_F(FullDisk, NoRoomForTheCopyLeavesTheSaveAndTheOldBackupAsTheyWere) {
    if (!Prepare(kSaveSize + kSaveSize / 2)) GTEST_SKIP() << "no small file system can be mounted here";
    test::WriteBytes(smallSave + ".bak", "the user's previous backup");
    for (const std::string backup : {"--backup", ""}) {
        SCOPED_TRACE(backup.empty() ? "no backup" : "backup");
        const CliRun r = ApplyThere(backup, code);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("ディスクの空き容量が足りません"), std::string::npos) << r.out;
        EXPECT_TRUE(test::ReadBytes(smallSave) == original);
        EXPECT_EQ(test::ReadBytes(smallSave + ".bak"), "the user's previous backup");
        EXPECT_EQ(Leftovers(small), std::vector<std::string>{});
    }
}

TEST_F(FullDisk, ARangeThatOutgrowsTheDiskLeavesTheSaveAsItWas) {
    // Room for the copy, not for the copy grown to 12 MiB (8 MiB of them written).
    if (!Prepare(kSaveSize * 2 + kSaveSize / 2)) GTEST_SKIP() << "no small file system can be mounted here";
    const std::string grow = dir.File("grow.kld");
    test::WriteBytes(grow, "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE.DAT\r\n#CODE_START:\r\n10-FF\r\n400000>BFFFFF-FF\r\n"
                           "#CODE_END:\r\n");
    const CliRun dry = ApplyThere("--dry-run", grow);
    EXPECT_NE(dry.out.find("file size  now 4194304  new 12582912"), std::string::npos) << dry.out;
    const CliRun r = ApplyThere("", grow);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ディスクの空き容量が足りません"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("データ行 2: 400000>BFFFFF-FF"), std::string::npos) << r.out;
    EXPECT_TRUE(test::ReadBytes(smallSave) == original);
    EXPECT_EQ(Leftovers(small), std::vector<std::string>{});
}

TEST_F(SafeSave, ABackupNameThatIsALinkIsReplacedNeverFollowed) {
    const std::string victim = dir.File("victim.txt");
    test::WriteBytes(victim, "someone else's file");
    ASSERT_EQ(::symlink(victim.c_str(), bak.c_str()), 0);
    const CliRun r = Apply("--backup");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(test::ReadBytes(victim), "someone else's file");
    EXPECT_TRUE(test::ReadBytes(save) == patched);
    EXPECT_FALSE(test::Exists(bak));
}

TEST_F(SafeSave, TwoRunsAtOnceTakeTurns) {
    const pid_t first = Start({code, "--save", save, "--backup"});
    const pid_t second = Start({code, "--save", save, "--backup"});
    EXPECT_EQ(Wait(first), 0);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_TRUE(test::ReadBytes(save) == patched);
    EXPECT_FALSE(test::Exists(bak));
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});

    // A run that holds the save longer than a few seconds: the next is refused.
    auto held = test::RealServices().files.FileLockFor(save, std::chrono::milliseconds(0));
    ASSERT_TRUE(held);
    test::WriteBytes(save, original);
    const CliRun r = Apply("--json");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ほかの書き換えがこのファイルを使っています"), std::string::npos) << r.out;
    EXPECT_TRUE(test::ReadBytes(save) == original);
    // Not even the thread that holds it takes it again.
    EXPECT_FALSE(test::RealServices().files.FileLockFor(save, std::chrono::milliseconds(50)));
    held.reset();
    EXPECT_TRUE(test::RealServices().files.FileLockFor(save, std::chrono::milliseconds(0)));
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
}

#ifdef KELDO_WINE
// A program of Wine's (wine itself, with a Windows program to run) started in
// the prefix of these tests, its output going to outFile.
pid_t StartUnderWine(const std::string& program, const std::vector<std::string>& args, const std::string& outFile) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("WINEPREFIX=", 0) != 0 && entry.rfind("WINEDEBUG=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back(std::string("WINEPREFIX=") + KELDO_TEST_WINEPREFIX);
    env.push_back("WINEDEBUG=-all");
    env.push_back("WINEDLLOVERRIDES=mscoree=;mshtml=");
    std::vector<char*> raw, envp;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawn(&pid, program.c_str(), &actions, nullptr, raw.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The same, run to its end: its output and its exit status.
CliRun RunUnderWine(const std::string& program, const std::vector<std::string>& args, const std::string& outFile) {
    CliRun r;
    r.status = Wait(StartUnderWine(program, args, outFile));
    r.out = test::ReadBytes(outFile);
    return r;
}

std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

// The Linux keldo and keldo-cli.exe under Wine honour one lock on a save: a
// run of one face is refused while the other holds it, and both at once take turns.
TEST_F(SafeSave, TheLinuxAndTheWindowsCommandLinesShareOneLock) {
    // The Windows build to meet: the test command names it once it is built
    // (a keldo-cli.exe left from an earlier build would not be this tree's).
    const char* windowsCli = std::getenv("KELDO_WINDOWS_CLI");
    if (!windowsCli || !test::Exists(windowsCli)) GTEST_SKIP() << "KELDO_WINDOWS_CLI names no Windows build";
    const std::string exe = windowsCli;
    const std::vector<std::string> args = {exe, "apply", WindowsPath(code), "--save", WindowsPath(save)};
    const std::string out = dir.File("wine.out");
    {
        auto held = test::RealServices().files.FileLockFor(save, std::chrono::milliseconds(0));
        ASSERT_TRUE(held);
        const CliRun r = RunUnderWine(KELDO_WINE, args, out);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("ほかの書き換えがこのファイルを使っています"), std::string::npos) << r.out;
        EXPECT_TRUE(test::ReadBytes(save) == original);
    }
    const pid_t onLinux = Start({code, "--save", save});
    const CliRun windows = RunUnderWine(KELDO_WINE, args, out);
    EXPECT_EQ(Wait(onLinux), 0);
    EXPECT_EQ(windows.status, 0) << windows.out;
    EXPECT_TRUE(test::ReadBytes(save) == patched);

    // And the other way: while keldo-cli.exe patches a large save under Wine,
    // the lock keldo takes is held.
    const std::string large = dir.File("LARGE.DAT");
    test::WriteBytes(large, std::string(std::size_t{64} << 20, '\x11'));
    const std::string fill = dir.File("fill.kld");
    test::WriteBytes(fill, "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:LARGE.DAT\r\n#CODE_START:\r\n0>3FFFFFE-A55A\r\n"
                           "#CODE_END:\r\n");
    const pid_t wine = StartUnderWine(KELDO_WINE, {exe, "apply", WindowsPath(fill), "--save", WindowsPath(large)}, out);
    bool seenHeld = false;
    int status = 0;
    while (!seenHeld && ::waitpid(wine, &status, WNOHANG) == 0) {
        seenHeld = !test::RealServices().files.FileLockFor(large, std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (seenHeld) {
        EXPECT_EQ(Wait(wine), 0) << test::ReadBytes(out);
    }
    EXPECT_TRUE(seenHeld) << "keldo-cli.exe's run never held keldo's lock";
    EXPECT_EQ(test::ReadBytes(large).substr(0, 4), "\xA5\x5A\xA5\x5A");
    ::unlink(large.c_str());
    ::unlink(out.c_str());
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
    // The prefix's server and Wine's helpers go with the test.
    (void)RunUnderWine(KELDO_WINESERVER, {"-k"}, "/dev/null");
}
#endif

// A folder that takes no new file: the save is written where it lies, under a
// journal kept in the user's own folder of the program.
TEST_F(SafeSave, AFolderThatTakesNoNewFileIsWrittenInPlace) {
    test::TempDir state;
    ::chmod(state.Path().c_str(), 0777);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(save.c_str(), 0666);
    ::chmod(code.c_str(), 0644);
    // Root writes into any folder: the run is made as nobody then.
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    ::chmod(dir.Path().c_str(), 0555);
    const CliRun r = Apply("", "XDG_STATE_HOME=" + state.Path() + " " + user);
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(test::ReadBytes(save) == patched);
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(state.Path() + "/keldo")) << "the journal goes once the file is whole";
}

// A run stopped half way in place left its journal: the next run puts the old
// bytes back first (and says so), then makes its own run; a stopped run's
// temporary file is removed.
TEST_F(SafeSave, TheNextRunRollsBackAStoppedRunFirst) {
    platform::Files& files = test::RealServices().files;
    EditEngine::SaveJournal journal;
    journal.target = files.FileRealPath(save);
    journal.identity = files.FileIdentify(save);
    journal.ranges.push_back({0x10, 2, "\x12\x34", original.substr(0x10, 2)});
    journal.ranges.push_back({0x100, 4, std::string("\xE8\x03\x00\x00", 4), original.substr(0x100, 4)});
    (void)EditEngine::JournalWrite(files, journal);
    std::string torn = original;
    torn.replace(0x100, 4, "\xE8\x03\x00\x00", 4);  // the first line written, the checksum not yet
    test::WriteBytes(save, torn);
    test::WriteBytes(save + ".keldo-4242.tmp", "a stopped run's copy");

    const CliRun r = Apply("");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[ファイルの復元] 前回途中で止まった書き換えを元に戻しました (information)"), std::string::npos)
        << r.out;
    EXPECT_TRUE(test::ReadBytes(save) == patched);
    EXPECT_EQ(Leftovers(dir.Path()), std::vector<std::string>{});
}

// keldo apply stops at a safe point when asked from outside, and says how it was asked.
TEST(Interrupted, ExitStatusSaysWhichSignalStoppedTheRun) {
    test::TempDir dir;
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(signal);
        test::ChildGame game;
        const std::string code = dir.File("freeze.kld");
        test::WriteBytes(code, "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + game.Name() +
                                   "\r\n#CODE_START:\r\n" + game.At(0) +
                                   "-S7\r\n#CODE_END:\r\n#REFRESH_RATE:0.05\r\n");
        const pid_t pid = Start({code});
        // The signal comes while the run repeats: once its first pass has written.
        for (int waited = 0; waited < 200 && game.Bytes(1) != "07"; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(game.Bytes(1), "07");
        ::kill(pid, signal);
        EXPECT_EQ(Wait(pid), status);
    }
}

}  // namespace
}  // namespace keldo
