// Process memory and the apply command against the real system under Wine: a
// real game process (the test game) found by the toolhelp snapshot, opened and
// written; keldo-cli.exe apply into it and into the real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/MemoryWrite.h"
#include "game/GameProcess.h"
#include "platform/Os.h"
#include "platform/win32/Wide.h"

namespace {

using keldo::EditEngine::MemoryPassWrite;
using keldo::EditEngine::MemoryWrite;
using keldo::test::GameProcess;

TEST(ProcessMemory, DataLinesLandInARealGameFoundByItsName) {
    GameProcess game;
    std::string lower = game.Name();
    for (char& c : lower) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(keldo::EditEngine::ProcessIdFind(lower), game.Pid());
    const auto outcome = MemoryPassWrite(lower, {game.At(0) + "-L305419896", game.At(4) + ">" + game.At(7) + "-S0",
                                                 game.At(8) + "-$AB", game.At(10) + "-ABC"});
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(game.Bytes(13), "78563412000000004142" "0ABC0C");
}

TEST(ProcessMemory, AnAddressThatIsNotMappedFailsWithTwo) {
    GameProcess game;
    // The first 64 KiB of a Windows process are never mapped.
    EXPECT_EQ(MemoryWrite(game.Name(), "00001000-EE"), 2);
    EXPECT_EQ(MemoryWrite(game.Name(), game.At(0) + "-EE"), 0);
}

TEST(ProcessMemory, AGameThatHasEndedIsNotFound) {
    GameProcess game;
    const std::string name = game.Name(), line = game.At(0) + "-S1";
    EXPECT_EQ(MemoryWrite(name, line), 0);
    game.Exit();
    EXPECT_EQ(MemoryWrite(name, line), 1);
}

struct CliRun {
    DWORD exitCode = 99;
    std::string out, err;
};

std::filesystem::path Temp(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    return std::filesystem::path(temp) / (std::to_wstring(::GetCurrentProcessId()) + L"-" + name);
}

// keldo-cli.exe apply ARGS, its output and (apart) its error output.
CliRun Apply(const std::wstring& args) {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path cli = std::filesystem::path(std::wstring(self, n)).parent_path() / L"keldo-cli.exe";
    const std::filesystem::path errFile = Temp(L"apply-stderr.txt");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CliRun run;
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE errHandle = ::CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = errHandle;
    std::wstring command = L"\"" + cli.wstring() + L"\" apply " + args;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    ::CloseHandle(writeEnd);
    ::CloseHandle(errHandle);
    if (started) {
        char buf[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) run.out.append(buf, got);
        ::WaitForSingleObject(pi.hProcess, 30000);
        ::GetExitCodeProcess(pi.hProcess, &run.exitCode);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(readEnd);
    std::ifstream e(errFile, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(e), {});
    e.close();
    std::filesystem::remove(errFile);
    return run;
}

std::wstring CodeFile(const std::wstring& name, const std::string& content) {
    const std::filesystem::path path = Temp(name);
    std::ofstream(path, std::ios::binary) << content;
    return L"\"" + path.wstring() + L"\"";
}

TEST(CliApply, WritesARealGamesMemory) {
    GameProcess game;
    const std::wstring file = CodeFile(L"memory.kld", "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + game.Name() +
                                                          "\r\n#CODE_START:\r\n" + game.At(2) + "-M1000\r\n#CODE_END:\r\n");
    const CliRun r = Apply(file + L" --json");
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"run_messages\": [{\"text\": \"メモリを書き換えました\", \"title\": \"書き換え完了\", "
                         "\"icon\": \"information\"}], \"passes\": 1}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(game.Bytes(5), "0001E80304");
}

TEST(CliApply, WritesRealRegistryValues) {
    const std::wstring subkey = L"Software\\KeldoApply-" + std::to_wstring(::GetCurrentProcessId());
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring file =
        CodeFile(L"registry.kld", "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\" +
                                      keldo::win32::Narrow(subkey) +
                                      "\r\n#CODE_START:\r\nVolume-0x00000064\r\nName-Player One\r\nFlags-ABC\r\n#CODE_END:\r\n");
    const CliRun r = Apply(file);
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("run:      [書き換え完了] レジストリを書き換えました (information)"), std::string::npos) << r.out;
    DWORD type = 0, volume = 0, size = sizeof volume;
    EXPECT_EQ(::RegQueryValueExW(key, L"Volume", nullptr, &type, reinterpret_cast<BYTE*>(&volume), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD{REG_DWORD});
    EXPECT_EQ(volume, 100u);
    wchar_t name[64] = {};
    size = sizeof name;
    EXPECT_EQ(::RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"Player One");
    BYTE flags[8] = {};
    size = sizeof flags;
    EXPECT_EQ(::RegQueryValueExW(key, L"Flags", nullptr, &type, flags, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD{REG_BINARY});
    EXPECT_EQ(std::vector<BYTE>(flags, flags + size), (std::vector<BYTE>{0x0A, 0xBC}));
    ::RegCloseKey(key);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, subkey.c_str());
}

}  // namespace
