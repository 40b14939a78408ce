// The test game (tests/game) run as a real child process of a native test:
// where its buffer lies and what the buffer holds now.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace keldo::test {

class ChildGame {
public:
    // The game runs with argv[0] saying it is another program, as Wine puts a
    // program's Windows path there. By default a name no other test's game
    // has, so tests that run at the same time never write each other's game.
    explicit ChildGame(std::string argv0 = UniqueName()) : m_name(argv0.substr(argv0.find_last_of("\\/") + 1)) {
        const std::string program = GamePath();
        std::vector<std::string> argv = {argv0};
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
        const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, args.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = ::fdopen(in[1], "w");
        m_out = ::fdopen(out[0], "r");
        if (rc != 0) throw std::runtime_error("spawn of the test game failed");
        const std::string first = Line();
        if (first.rfind("ADDR ", 0) != 0) throw std::runtime_error("the test game said: " + first);
        m_address = static_cast<std::uint32_t>(std::stoul(first.substr(5), nullptr, 16));
    }
    ~ChildGame() { Exit(); }
    ChildGame(const ChildGame&) = delete;
    ChildGame& operator=(const ChildGame&) = delete;

    // The test game's program: named by the build, or else found beside the
    // running program or one folder up (the benchmarks' place).
    static std::string GamePath() {
#ifdef KELDO_TEST_GAME_PATH
        return KELDO_TEST_GAME_PATH;
#else
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir(self, n > 0 ? static_cast<std::size_t>(n) : 0);
        dir = dir.substr(0, dir.rfind('/'));
        for (const std::string& candidate : {dir + "/keldo_test_game", dir + "/../keldo_test_game"})
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        throw std::runtime_error("keldo_test_game not found beside " + dir);
#endif
    }
    static std::string UniqueName() {
        static int counter = 0;
        return "KGAME" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".EXE";
    }
    // The name a code file gives to find this game.
    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_pid; }
    std::uint32_t Address() const { return m_address; }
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
    // Ends the game and waits until it is gone.
    void Exit() {
        if (m_pid <= 0) return;
        if (m_in) std::fclose(m_in);
        if (m_out) std::fclose(m_out);
        m_in = m_out = nullptr;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    std::string Line() {
        char buf[1 << 18];
        if (!std::fgets(buf, sizeof buf, m_out)) return {};
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    std::string m_name;
    pid_t m_pid = 0;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
    std::uint32_t m_address = 0;
};

}  // namespace keldo::test
