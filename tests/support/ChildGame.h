// The test game (tests/game) run as a real child process of a native test:
// where its buffer, its image and its values lie, and what they hold now.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace keldo::test {

class ChildGame {
public:
    // The game runs as a program file of the given name (a link to the test
    // game in a folder of this test process), as a game runs from its own
    // file. By default a name no other test's game has, so tests that run at
    // the same time never write each other's game.
    //
    // guarded: the game runs from a setgid copy, started as nobody (as
    // Debian's /usr/games are setgid games), so the kernel guards it from the
    // user's other programs. Needs root.
    // version 2 is the game's next version (an update): the same code and
    // data at other offsets.
    explicit ChildGame(std::string name = UniqueName(), bool guarded = false, int version = 1) : m_name(std::move(name)) {
        m_program = guarded ? GuardedProgramNamed(m_name) : ProgramNamed(m_name, version);
        std::vector<std::string> argv = {m_program};
        if (guarded) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", m_program};
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) ::posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = ::fdopen(in[1], "w");
        m_out = ::fdopen(out[0], "r");
        if (rc != 0) throw std::runtime_error("spawn of the test game failed");
        const std::string first = Line();
        if (first.rfind("ADDR ", 0) != 0) throw std::runtime_error("the test game said: " + first);
        m_address = static_cast<std::uint32_t>(Field(first, "ADDR"));
        m_base = Field(first, "BASE");
        m_valueOffset = Field(first, "VALUE");
        m_chainOffset = Field(first, "CHAIN");
        m_chained = Field(first, "AT");
        m_functionOffset = Field(first, "FUNC");
        m_scoreOffset = Field(first, "SCORE");
    }
    ~ChildGame() { Exit(); }
    ChildGame(const ChildGame&) = delete;
    ChildGame& operator=(const ChildGame&) = delete;

    // The test game's program: named by the build, or else found beside the
    // running program or one folder up (the benchmarks' place).
    static std::string GamePath(int version = 1) {
#ifdef KELDO_TEST_GAME_PATH
        return version == 2 ? KELDO_TEST_GAME2_PATH : KELDO_TEST_GAME_PATH;
#else
        if (version == 2) throw std::runtime_error("the game's next version is known to the unit tests only");
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir(self, n > 0 ? static_cast<std::size_t>(n) : 0);
        dir = dir.substr(0, dir.rfind('/'));
        for (const std::string& candidate : {dir + "/keldo_test_game", dir + "/../keldo_test_game"})
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        throw std::runtime_error("keldo_test_game not found beside " + dir);
#endif
    }
    // The test game's program under that name, in a folder of this test
    // process: a hard link, or a copy where the folder is on another disk.
    static std::string ProgramNamed(const std::string& name, int version = 1) {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("keldo-games-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        const fs::path program = dir / name;
        std::error_code ec;
        if (fs::exists(program, ec)) return program.string();
        fs::create_hard_link(GamePath(version), program, ec);
        if (ec) fs::copy_file(GamePath(version), program, fs::copy_options::overwrite_existing);
        return program.string();
    }
    // A copy of its own (a link would give the test game itself the bit),
    // setgid to a group that is not nobody's.
    static std::string GuardedProgramNamed(const std::string& name) {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("keldo-games-guarded-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        const fs::path program = dir / name;
        fs::copy_file(GamePath(), program, fs::copy_options::overwrite_existing);
        if (::chown(program.c_str(), 0, 60) != 0 || ::chmod(program.c_str(), 02755) != 0)
            throw std::runtime_error("cannot make the setgid game");
        return program.string();
    }
    static std::string UniqueName() {
        static int counter = 0;
        // No "-" in it: a data line may name the game as a module, unquoted.
        return "KGAME" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".EXE";
    }
    // The name a code file gives to find this game.
    const std::string& Name() const { return m_name; }
    // The path of the program file the game runs from.
    const std::string& Program() const { return m_program; }
    pid_t Pid() const { return m_pid; }
    std::uint32_t Address() const { return m_address; }
    // Where the game's image is loaded, and the offsets in it of the value in
    // the image and of the global pointer that begins the chain.
    std::uint64_t Base() const { return m_base; }
    std::uint64_t ValueOffset() const { return m_valueOffset; }
    std::uint64_t ChainOffset() const { return m_chainOffset; }
    // The offsets in the image of the score function and of the score it reads.
    std::uint64_t FunctionOffset() const { return m_functionOffset; }
    std::uint64_t ScoreOffset() const { return m_scoreOffset; }
    // What the score function returns now (hex digits).
    std::string Score() {
        std::fprintf(m_in, "score\n");
        std::fflush(m_in);
        const std::string line = Line();
        return line.rfind("SCORE ", 0) == 0 ? line.substr(6) : line;
    }
    // Where the chained value lies now; 0 once the chain has been cut.
    std::uint64_t Chained() const { return m_chained; }
    // The address plus an offset, as a data line writes it (8 hex digits).
    std::string At(std::uint32_t offset) const {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(m_address + offset));
        return buf;
    }
    // The buffer's first n bytes as upper-case hex digits.
    std::string Bytes(std::size_t n) {
        std::fprintf(m_in, "dump %zu\n", n);
        std::fflush(m_in);
        return Line();
    }
    // n bytes at an address of the game as upper-case hex digits.
    std::string Peek(std::uint64_t address, std::size_t n) {
        std::fprintf(m_in, "peek %llx %zu\n", static_cast<unsigned long long>(address), n);
        std::fflush(m_in);
        return Line();
    }
    // The chain's last block moves to a new place ("move") or is cut off ("null").
    void Chain(const std::string& change) {
        std::fprintf(m_in, "chain %s\n", change.c_str());
        std::fflush(m_in);
        const std::string line = Line();
        if (line.rfind("AT ", 0) != 0) throw std::runtime_error("the test game said: " + line);
        m_chained = Field(line, "AT");
    }
    // Ends the game and waits until it is gone.
    void Exit() {
        if (m_pid <= 0) return;
        if (m_in) std::fclose(m_in);
        if (m_out) std::fclose(m_out);
        m_in = m_out = nullptr;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        // The program file goes with the game; the folder with the last one.
        std::error_code ec;
        std::filesystem::remove(m_program, ec);
        std::filesystem::remove(std::filesystem::path(m_program).parent_path(), ec);
    }

private:
    // The hex number after "KEY " in a line of the game's.
    static std::uint64_t Field(const std::string& line, const std::string& key) {
        const std::size_t at = (" " + line).find(" " + key + " ");
        if (at == std::string::npos) throw std::runtime_error("the test game did not say " + key + ": " + line);
        return std::stoull(line.substr(at + key.size() + 1), nullptr, 16);
    }
    std::string Line() {
        char buf[1 << 18];
        if (!std::fgets(buf, sizeof buf, m_out)) return {};
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    std::string m_name;
    std::string m_program;
    pid_t m_pid = 0;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
    std::uint32_t m_address = 0;
    std::uint64_t m_base = 0, m_valueOffset = 0, m_chainOffset = 0, m_chained = 0;
    std::uint64_t m_functionOffset = 0, m_scoreOffset = 0;
};

}  // namespace keldo::test
