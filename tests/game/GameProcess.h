// The test game (TestGame.cpp) run as a real Windows process by a test under
// Wine: a copy under a name of its own (so no other test's game shares it),
// where its buffer, its image and its values lie, and what they hold now.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace keldo::test {

class GameProcess {
public:
    // version 2: the game's next version, its code and data at other offsets.
    explicit GameProcess(int version = 1) {
        wchar_t self[MAX_PATH];
        const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::filesystem::path here = std::filesystem::path(std::wstring(self, n)).parent_path();
        static int counter = 0;
        // No "-" in it: a data line may name the game as a module, unquoted.
        m_name = "KGAME" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter) + ".EXE";
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        m_exe = std::filesystem::path(temp) / std::wstring(m_name.begin(), m_name.end());
        std::filesystem::copy_file(here / (version == 2 ? L"keldo_test_game2.exe" : L"keldo_test_game.exe"), m_exe,
                                   std::filesystem::copy_options::overwrite_existing);

        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE inRead = nullptr, outWrite = nullptr;
        if (!::CreatePipe(&inRead, &m_in, &sa, 0) || !::CreatePipe(&m_out, &outWrite, &sa, 0))
            throw std::runtime_error("pipe");
        ::SetHandleInformation(m_in, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(m_out, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead;
        si.hStdOutput = outWrite;
        si.hStdError = outWrite;
        std::wstring command = L"\"" + m_exe.wstring() + L"\"";
        const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                              nullptr, &si, &m_pi);
        ::CloseHandle(inRead);
        ::CloseHandle(outWrite);
        if (!started) throw std::runtime_error("the test game did not start");
        const std::string first = Line();
        if (first.rfind("ADDR ", 0) != 0) throw std::runtime_error("the test game said: " + first);
        m_address = static_cast<std::uint32_t>(Field(first, "ADDR"));
        m_base = Field(first, "BASE");
        m_valueOffset = Field(first, "VALUE");
        m_chainOffset = Field(first, "CHAIN");
        m_chained = Field(first, "AT");
        m_functionOffset = Field(first, "FUNC");
    }
    ~GameProcess() {
        Exit();
        std::error_code ec;
        std::filesystem::remove(m_exe, ec);
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // The name a code file gives to find this game.
    const std::string& Name() const { return m_name; }
    DWORD Pid() const { return m_pi.dwProcessId; }
    // Where the buffer lies (below 4 GiB).
    std::uint32_t Address() const { return m_address; }
    // The path of the program file the game runs from.
    const std::filesystem::path& Program() const { return m_exe; }
    // Where the game's image is loaded, and the offsets in it of the value in
    // the image and of the global pointer that begins the chain.
    std::uint64_t Base() const { return m_base; }
    std::uint64_t ValueOffset() const { return m_valueOffset; }
    std::uint64_t ChainOffset() const { return m_chainOffset; }
    // Where the chained value lies now; 0 once the chain has been cut.
    std::uint64_t Chained() const { return m_chained; }
    // The offset in the image of the score function; what it returns now (hex digits).
    std::uint64_t FunctionOffset() const { return m_functionOffset; }
    std::string Score() {
        const std::string line = Ask("score");
        return line.rfind("SCORE ", 0) == 0 ? line.substr(6) : line;
    }
    // n bytes at an address of the game as upper-case hex digits.
    std::string Peek(std::uint64_t address, std::size_t n) {
        return Ask("peek " + Hex(address) + " " + std::to_string(n));
    }
    // The chain's last block moves to a new place ("move") or is cut off ("null").
    void Chain(const std::string& change) {
        const std::string line = Ask("chain " + change);
        if (line.rfind("AT ", 0) != 0) throw std::runtime_error("the test game said: " + line);
        m_chained = Field(line, "AT");
    }
    std::string At(std::uint32_t offset) const {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(m_address + offset));
        return buf;
    }
    // The buffer's first n bytes as upper-case hex digits.
    std::string Bytes(std::size_t n) {
        return Ask("dump " + std::to_string(n));
    }
    void Exit() {
        if (!m_pi.hProcess) return;
        ::CloseHandle(m_in);
        ::WaitForSingleObject(m_pi.hProcess, 10000);
        ::CloseHandle(m_out);
        ::CloseHandle(m_pi.hThread);
        ::CloseHandle(m_pi.hProcess);
        m_pi = {};
    }

private:
    static std::string Hex(std::uint64_t v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
        return buf;
    }
    // The hex number after "KEY " in a line of the game's.
    static std::uint64_t Field(const std::string& line, const std::string& key) {
        const std::size_t at = (" " + line).find(" " + key + " ");
        if (at == std::string::npos) throw std::runtime_error("the test game did not say " + key + ": " + line);
        return std::stoull(line.substr(at + key.size() + 1), nullptr, 16);
    }
    std::string Ask(const std::string& command) {
        const std::string text = command + "\n";
        DWORD put = 0;
        ::WriteFile(m_in, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
        return Line();
    }
    std::string Line() {
        std::string line;
        char c;
        DWORD got = 0;
        while (::ReadFile(m_out, &c, 1, &got, nullptr) && got == 1 && c != '\n')
            if (c != '\r') line += c;
        return line;
    }
    std::string m_name;
    std::filesystem::path m_exe;
    PROCESS_INFORMATION m_pi{};
    HANDLE m_in = nullptr, m_out = nullptr;
    std::uint32_t m_address = 0;
    std::uint64_t m_base = 0, m_valueOffset = 0, m_chainOffset = 0, m_chained = 0, m_functionOffset = 0;
};

}  // namespace keldo::test
