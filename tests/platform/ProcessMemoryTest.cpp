// The process services a memory code needs beyond plain writes, against real
// processes: the loaded modules and their bases (the test game is a PIE and
// loads elsewhere at every start), reads of many places in one go, the pointer
// width, and which processes a name finds.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Processes.h"
#include "support/ChildGame.h"
#include "support/Services.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

platform::Processes& Processes() { return test::RealServices().processes; }

std::unique_ptr<platform::ProcessMemory> Open(pid_t pid) {
    try {
        return Processes().ProcessOpen(static_cast<std::uint32_t>(pid));
    } catch (const KeldoError& e) {
        throw std::runtime_error("cannot open the game: " + Processes().ProcessErrorText(e.SystemCode()));
    }
}

// The range a call over many ranges failed at, with the error it threw; -1 when it did not fail.
template <class Call>
long FailedRange(Call call) {
    try {
        call();
    } catch (const platform::MemoryRangeError& e) {
        EXPECT_NE(e.SystemCode(), 0);
        return static_cast<long>(e.Range());
    }
    return -1;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string hex;
    for (const std::uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    return hex;
}

std::uint64_t Pointer(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

TEST(ProcessModules, TheGameIsListedAtItsRealBaseWhereverEachStartPutsIt) {
    test::ChildGame first, second;
    // A PIE loads elsewhere at each start, unless the machine has turned that off.
    std::ifstream randomize("/proc/sys/kernel/randomize_va_space");
    int level = 2;
    randomize >> level;
    if (level != 0) {
        EXPECT_NE(first.Base(), second.Base()) << "the test game is built to load anywhere";
    }
    for (test::ChildGame* game : {&first, &second}) {
        SCOPED_TRACE(game->Name());
        auto process = Open(game->Pid());
        const std::vector<platform::ProcessModule> modules = process->Modules();
        const auto own = std::find_if(modules.begin(), modules.end(),
                                      [&](const platform::ProcessModule& m) { return m.path == game->Program(); });
        ASSERT_NE(own, modules.end());
        EXPECT_EQ(own->base, game->Base());
        // The C library too, each file once.
        EXPECT_TRUE(std::any_of(modules.begin(), modules.end(), [](const platform::ProcessModule& m) {
            return platform::ProcessFileName(m.path).rfind("libc.so", 0) == 0 ||
                   platform::ProcessFileName(m.path).rfind("libc-", 0) == 0;
        }));
        for (const auto& m : modules)
            EXPECT_EQ(std::count_if(modules.begin(), modules.end(),
                                    [&](const platform::ProcessModule& n) { return n.path == m.path; }),
                      1)
                << m.path;
        EXPECT_EQ(process->PointerWidth(), 8);
    }
}

TEST(ProcessModules, AGameWhoseFileWasReplacedIsStillListedByItsPathUntilItEnds) {
    test::ChildGame game;
    // An update that replaces the program while it runs: the kernel marks the
    // old file "(deleted)", but the game still runs it under its path.
    std::filesystem::remove(game.Program());
    auto process = Open(game.Pid());
    const std::vector<platform::ProcessModule> modules = process->Modules();
    EXPECT_TRUE(std::any_of(modules.begin(), modules.end(), [&](const platform::ProcessModule& m) {
        return m.path == game.Program() && m.base == game.Base();
    }));
    // Once it has ended, its id lists nothing: it may be another process's by then.
    game.Exit();
    EXPECT_THROW((void)process->Modules(), KeldoError);
}

TEST(ProcessReads, ManyPlacesInOneGoAndAPointerChainFollowedAboveFourGiB) {
    test::ChildGame game;
    auto process = Open(game.Pid());
    const std::uint64_t value = game.Base() + game.ValueOffset();
    ASSERT_GT(value, 0xFFFFFFFFull) << "the image should lie above 4 GiB";

    // More ranges than one system call takes, the value in the image among them.
    std::vector<std::vector<std::uint8_t>> bytes(3000, std::vector<std::uint8_t>(1));
    bytes.push_back(std::vector<std::uint8_t>(8));
    bytes.push_back(std::vector<std::uint8_t>(8));
    std::vector<platform::MemoryReadRange> ranges;
    for (std::size_t i = 0; i < 3000; ++i) ranges.push_back({game.Address() + i * 7, bytes[i].data(), 1});
    ranges.push_back({value, bytes[3000].data(), 8});
    ranges.push_back({game.Base() + game.ChainOffset(), bytes[3001].data(), 8});
    process->ReadRanges(ranges);
    for (std::size_t i = 0; i < 3000; ++i) ASSERT_EQ(bytes[i][0], static_cast<std::uint8_t>(i * 7)) << i;
    EXPECT_EQ(Hex(bytes[3000]), "1122334455667788");

    // [[BASE+CHAIN]+8]+4, one level at a time.
    std::vector<std::uint8_t> inner(8);
    std::vector<platform::MemoryReadRange> level = {{Pointer(bytes[3001]) + 8, inner.data(), 8}};
    process->ReadRanges(level);
    EXPECT_EQ(Pointer(inner) + 4, game.Chained());

    // Written and read back there, above 4 GiB.
    const std::uint8_t put[] = {0xDE, 0xAD, 0xBE, 0xEF};
    const std::vector<platform::MemoryRange> writes = {{value + 2, put, 4}, {game.Chained(), put, 2}};
    process->WriteRanges(writes);
    EXPECT_EQ(game.Peek(value, 8), "1122DEADBEEF7788");
    EXPECT_EQ(game.Peek(game.Chained(), 4), "DEADA3A4");
}

TEST(ProcessReads, AnUnreadableRangeIsNamedAndTheOnesBeforeItAreRead) {
    test::ChildGame game;
    auto process = Open(game.Pid());
    // The buffer is 64 KiB with unreadable address space behind it.
    std::uint8_t a[2] = {}, b[2] = {0x55, 0x55}, c[2] = {};
    const std::vector<platform::MemoryReadRange> ranges = {
        {game.Address() + 2, a, 2}, {game.Address() + 0xFFFF, b, 2}, {game.Address() + 4, c, 2}};
    EXPECT_EQ(FailedRange([&] { process->ReadRanges(ranges); }), 1);
    EXPECT_EQ(Hex({a[0], a[1]}), "0203");
    // A null pointer read is no read either.
    const std::vector<platform::MemoryReadRange> null = {{0, a, 2}};
    EXPECT_EQ(FailedRange([&] { process->ReadRanges(null); }), 0);
}

// The test game started as another program: its file a copy named as given,
// its first argument whatever the test says.
class Impostor {
public:
    Impostor(const test::TempDir& dir, const std::string& fileName, const std::string& argv0) {
        const std::string program = dir.File(fileName);
        // A copy: the kernel shows a symbolic link's target as the program.
        std::filesystem::copy_file(test::ChildGame::GamePath(), program,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string arg = argv0;
        char* argv[] = {arg.data(), nullptr};
        const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        m_in = in[1];
        if (rc != 0) throw std::runtime_error("spawn failed");
        // Started once /proc shows its program and its arguments (the kernel
        // sets the arguments a moment after the program).
        const std::string proc = "/proc/" + std::to_string(m_pid);
        for (int i = 0; i < 500; ++i) {
            char link[4096];
            const ssize_t n = ::readlink((proc + "/exe").c_str(), link, sizeof link);
            std::ifstream cmdline(proc + "/cmdline");
            std::string args;
            std::getline(cmdline, args, '\0');
            if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == program && args == argv0) break;
            ::usleep(10000);
        }
    }
    ~Impostor() {
        ::close(m_in);  // the game ends at the end of its input
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    Impostor(const Impostor&) = delete;
    Impostor& operator=(const Impostor&) = delete;
    std::uint32_t Pid() const { return static_cast<std::uint32_t>(m_pid); }

private:
    pid_t m_pid = 0;
    int m_in = -1;
};

// Wine runs a Windows program in its loader and puts the program's path in
// the first argument; any other program's first argument is only what its
// starter chose (`exec -a GAME.EXE sleep 60`) and names no game.
TEST(ProcessMatching, TheFirstArgumentNamesTheProgramOnlyForWinesLoader) {
    const test::TempDir dir;
    struct Case {
        const char* program;
        bool wine;
    } cases[] = {{"sleep", false},        {"wine", true},           {"wine64", true},
                 {"wine-preloader", true}, {"wine64-preloader", true}, {"winegame", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string name = test::ChildGame::UniqueName();
        const std::string argv0 = "C:\\Games\\" + name;
        const Impostor process(dir, c.program, argv0);
        std::vector<std::string> named;
        for (const auto& e : Processes().ProcessesNamed(name)) named.push_back(std::to_string(e.id));
        EXPECT_EQ(named, c.wine ? std::vector<std::string>{std::to_string(process.Pid())} : std::vector<std::string>{});
        std::vector<std::string> expected = {dir.File(c.program)};
        if (c.wine) expected.push_back(argv0);
        bool listed = false;
        for (const auto& e : Processes().ProcessList())
            if (e.id == process.Pid()) {
                listed = true;
                EXPECT_EQ(e.executables, expected);
            }
        EXPECT_TRUE(listed);
        // Always found by its own program's name.
        bool byProgram = false;
        for (const auto& e : Processes().ProcessesNamed(c.program)) byProgram = byProgram || e.id == process.Pid();
        EXPECT_TRUE(byProgram);
    }
}

TEST(PeHeader, ThePointerWidthComesFromTheOptionalHeadersMagic) {
    // A DOS header pointing at 0x80, the signature, a file header, the magic.
    auto image = [](std::uint16_t magic) {
        std::vector<std::uint8_t> bytes(0x200, 0);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        bytes[0x3C] = 0x80;
        std::memcpy(&bytes[0x80], "PE\0\0", 4);
        bytes[0x84] = 0x64;  // the machine (x64), which the magic overrules
        bytes[0x86] = 0x86;
        bytes[0x98] = static_cast<std::uint8_t>(magic);
        bytes[0x99] = static_cast<std::uint8_t>(magic >> 8);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int width;
    } cases[] = {
        {"PE32+", image(0x20B), 8},
        {"PE32", image(0x10B), 4},
        {"ROM image", image(0x107), 0},
        {"no MZ", [&] { auto b = image(0x20B); b[0] = 'X'; return b; }(), 0},
        {"no PE signature", [&] { auto b = image(0x20B); b[0x81] = 'X'; return b; }(), 0},
        {"header beyond the image", [&] { auto b = image(0x20B); b[0x3C] = 0xF0; b[0x3D] = 0x01; return b; }(), 0},
        {"header inside the DOS header", [&] { auto b = image(0x20B); b[0x3C] = 0x10; return b; }(), 0},
        {"cut short", [&] { auto b = image(0x20B); b.resize(0x90); return b; }(), 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::PePointerWidth([&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
                      if (offset + count > c.bytes.size()) return false;
                      std::memcpy(out, c.bytes.data() + offset, count);
                      return true;
                  }),
                  c.width);
    }
}

}  // namespace
}  // namespace keldo
