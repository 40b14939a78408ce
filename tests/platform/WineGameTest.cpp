// keldo's process services against a Windows game running under Wine, as a
// Linux user meets one: the test game built for 64-bit Windows, run by Wine
// with a prefix of these tests, found by its Windows name, its .exe listed as
// a module at the base the game itself reports, its pointer width read from
// its PE header, its memory read and written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "platform/Processes.h"
#include "support/ChildGame.h"
#include "support/CliRun.h"
#include "support/Services.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

#ifdef KELDO_WINDOWS_TEST_GAME_PATH

// The environment of a Wine program of these tests: their own prefix, no
// display (the game is a console program), no messages, no installers.
std::vector<std::string> WineEnvironment() {
    std::vector<std::string> env;
    const std::vector<std::string> replaced = {"DISPLAY=", "WINEPREFIX=", "WINEDEBUG=", "WINEDLLOVERRIDES="};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(replaced.begin(), replaced.end(), [&](const std::string& r) { return entry.rfind(r, 0) == 0; }))
            env.push_back(entry);
    }
    env.push_back(std::string("WINEPREFIX=") + KELDO_TEST_WINEPREFIX);
    env.push_back("WINEDEBUG=-all");
    env.push_back("WINEDLLOVERRIDES=mscoree=;mshtml=");
    return env;
}

// Starts a program with the Wine environment; its input and output as given,
// its error output nowhere (Wine's helpers inherit it and would hold on to
// the test runner's).
pid_t Spawn(std::vector<std::string> argv, int in, int out) {
    std::vector<std::string> env = WineEnvironment();
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (in >= 0) ::posix_spawn_file_actions_adddup2(&actions, in, 0);
    else ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) ::posix_spawn_file_actions_adddup2(&actions, out, 1);
    else ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int WaitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The Windows test game under Wine, from a copy of a name of its own.
class WineGame {
public:
    // version 2: the game's next version, its code and data at other offsets.
    explicit WineGame(int version = 1, std::string name = test::ChildGame::UniqueName()) : m_name(std::move(name)) {
        m_exe = m_dir.File(m_name);
        std::filesystem::copy_file(version == 2 ? KELDO_WINDOWS_TEST_GAME2_PATH : KELDO_WINDOWS_TEST_GAME_PATH, m_exe);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        m_pid = Spawn({KELDO_WINE, m_exe}, in[0], out[1]);
        ::close(in[0]);
        ::close(out[1]);
        m_in = ::fdopen(in[1], "w");
        m_out = ::fdopen(out[0], "r");
        // The first start makes the prefix, which takes a while.
        const std::string first = Line();
        if (first.rfind("ADDR ", 0) != 0) throw std::runtime_error("the Windows test game said: " + first);
        m_base = Field(first, "BASE");
        m_valueOffset = Field(first, "VALUE");
        m_chainOffset = Field(first, "CHAIN");
        m_chained = Field(first, "AT");
        m_functionOffset = Field(first, "FUNC");
    }
    ~WineGame() {
        std::fclose(m_in);  // the game ends at the end of its input
        std::fclose(m_out);
        WaitForChild(m_pid);
        // The prefix's server and Wine's helpers go with it.
        WaitForChild(Spawn({KELDO_WINESERVER, "-k"}, -1, -1));
    }
    WineGame(const WineGame&) = delete;
    WineGame& operator=(const WineGame&) = delete;

    const std::string& Name() const { return m_name; }
    const std::string& Exe() const { return m_exe; }
    std::uint64_t Base() const { return m_base; }
    std::uint64_t ValueOffset() const { return m_valueOffset; }
    std::uint64_t ChainOffset() const { return m_chainOffset; }
    std::uint64_t Chained() const { return m_chained; }
    std::uint64_t FunctionOffset() const { return m_functionOffset; }
    // What the game's score function returns now (hex digits).
    std::string Score() {
        std::fprintf(m_in, "score\n");
        std::fflush(m_in);
        const std::string line = Line();
        return line.rfind("SCORE ", 0) == 0 ? line.substr(6) : line;
    }
    std::string Peek(std::uint64_t address, std::size_t n) {
        std::fprintf(m_in, "peek %llx %zu\n", static_cast<unsigned long long>(address), n);
        std::fflush(m_in);
        return Line();
    }

private:
    static std::uint64_t Field(const std::string& line, const std::string& key) {
        const std::size_t at = (" " + line).find(" " + key + " ");
        if (at == std::string::npos) throw std::runtime_error("the game did not say " + key + ": " + line);
        return std::stoull(line.substr(at + key.size() + 1), nullptr, 16);
    }
    std::string Line() {
        char buf[4096];
        if (!std::fgets(buf, sizeof buf, m_out)) return {};
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    test::TempDir m_dir;
    std::string m_name, m_exe;
    pid_t m_pid = 0;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
    std::uint64_t m_base = 0, m_valueOffset = 0, m_chainOffset = 0, m_chained = 0, m_functionOffset = 0;
};

std::uint64_t Pointer(const std::uint8_t (&bytes)[8]) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

TEST(WineGame, FoundByItsWindowsNameWithItsExeAtItsBaseAndItsMemoryReachable) {
    WineGame game;
    platform::Processes& processes = test::RealServices().processes;
    const auto named = processes.ProcessesNamed(game.Name());
    ASSERT_EQ(named.size(), 1u);
    // Wine's loader runs it, with the game's Windows path as its first argument.
    ASSERT_EQ(named[0].executables.size(), 2u);
    EXPECT_EQ(platform::ProcessFileName(named[0].executables[0]).rfind("wine", 0), 0u) << named[0].executables[0];
    EXPECT_EQ(utf8::Upper(platform::ProcessFileName(named[0].executables[1])), game.Name()) << named[0].executables[1];
    const std::unique_ptr<platform::ProcessMemory> process = processes.ProcessOpen(named[0].id);

    const std::vector<platform::ProcessModule> modules = process->Modules();
    const auto exe = std::find_if(modules.begin(), modules.end(), [&](const platform::ProcessModule& m) {
        return utf8::Upper(platform::ProcessFileName(m.path)) == game.Name();
    });
    ASSERT_NE(exe, modules.end());
    EXPECT_EQ(std::filesystem::canonical(exe->path), std::filesystem::canonical(game.Exe()));
    EXPECT_EQ(exe->base, game.Base());
    EXPECT_GE(game.Base(), 0x140000000ull);
    EXPECT_EQ(process->PointerWidth(), 8);

    // The value in the image, and [[GAME+CHAIN]+8]+4.
    std::uint8_t image[8] = {}, root[8] = {}, inner[8] = {};
    process->ReadRanges({{game.Base() + game.ValueOffset(), image, 8}, {game.Base() + game.ChainOffset(), root, 8}});
    EXPECT_EQ(Pointer(image), 0x8877665544332211ull);
    process->ReadRanges({{Pointer(root) + 8, inner, 8}});
    EXPECT_EQ(Pointer(inner) + 4, game.Chained());
    const std::uint8_t put[] = {0xC0, 0xDE};
    process->WriteRanges({{game.Chained(), put, 2}});
    EXPECT_EQ(game.Peek(game.Chained(), 4), "C0DEA3A4");
}

std::string Hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

// keldo apply, as a Linux user runs it on a Windows game: the game's image by
// its Windows file name, and a value on the heap by a chain of 8-byte pointers.
TEST(WineGame, KeldoApplyReachesItByItsModuleAndByAPointerChain) {
    WineGame game;
    test::TempDir dir;
    const struct Case {
        std::string line;
        std::uint64_t at;
        std::string bytes;  // 4 bytes at "at" after the run
    } cases[] = {
        {game.Name() + "+" + Hex(game.ValueOffset()) + "-AABB", game.Base() + game.ValueOffset(), "AABB3344"},
        {"[[" + game.Name() + "+" + Hex(game.ChainOffset()) + "]+8]+4-C0DE", game.Chained(), "C0DEA3A4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = dir.File("code.kld");
        test::WriteBytes(file, "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + game.Name() + "\r\n#CODE_START:\r\n" +
                                   c.line + "\r\n#CODE_END:\r\n");
        const test::CliRun r = test::RunKeldo("apply " + file + " --json");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\"passes\": 1, \"verify_mismatches\": 0}"), std::string::npos) << r.out;
        EXPECT_EQ(game.Peek(c.at, 4), c.bytes);
    }
}

// One code file for both versions of the Windows game, by the bytes of the
// code that reads the score through a RIP-relative operand; then a code patch
// into the game's code, which Wine maps without write permission.
TEST(WineGame, ASignatureFindsTheScoreInBothVersionsAndACodePatchChangesWhatItsFunctionReturns) {
    test::TempDir dir;
    const std::string name = test::ChildGame::UniqueName();
    const std::string file = dir.File("code.kld");
    test::WriteBytes(file, "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + name +
                               "\r\n#CODE_START:\r\n@({" + name + ": 8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)-L999\r\n#CODE_END:\r\n");
    const std::string patch = dir.File("patch.kld");
    test::WriteBytes(patch, "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + name +
                                "\r\n#CODE_START:\r\n{8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}-B807000000C3\r\n#CODE_END:\r\n");
    std::uint64_t firstFunction = 0;
    for (const int version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        WineGame game(version, name);
        if (version == 1) firstFunction = game.FunctionOffset();
        else EXPECT_NE(game.FunctionOffset(), firstFunction);
        EXPECT_EQ(game.Score(), "5A5A1334");
        test::CliRun r = test::RunKeldo("apply " + file);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(game.Score(), "5A5A161B");
        r = test::RunKeldo("apply " + patch + " --json");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("\"verify_mismatches\": 0"), std::string::npos) << r.out;
        EXPECT_EQ(game.Score(), "7");
    }
}

#else

TEST(WineGame, FoundByItsWindowsNameWithItsExeAtItsBaseAndItsMemoryReachable) {
    GTEST_SKIP() << "no mingw-w64 cross compiler or no Wine: the Windows test game cannot be built or run";
}

#endif

}  // namespace
}  // namespace keldo
