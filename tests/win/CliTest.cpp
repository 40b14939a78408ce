// keldo-cli.exe, the console face of the Windows build: arguments arrive as
// UTF-16 and must reach the program as the same text, the string table comes
// from the exe's resources, and the output is UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct CliRun {
    DWORD exitCode = 99;
    std::string out;
};

CliRun RunCli(const std::wstring& args) {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path cli = std::filesystem::path(std::wstring(self, n)).parent_path() / L"keldo-cli.exe";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CliRun run;
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = nullptr;
    std::wstring command = L"\"" + cli.wstring() + L"\" " + args;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    ::CloseHandle(writeEnd);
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
    return run;
}

// A fresh folder with a Japanese name under the temp folder.
std::filesystem::path JapaneseFolder(const std::wstring& stem) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder =
        std::filesystem::path(temp) / (stem + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-改造");
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(Cli, JapanesePathsAndMessagesCrossTheConsoleIntact) {
    const std::filesystem::path folder = JapaneseFolder(L"keldo-cli");
    const std::filesystem::path file = folder / L"コメントだけ.kld";
    std::ofstream(file, std::ios::binary) << "' only a comment\r\n";

    const CliRun run = RunCli(L"show \"" + file.wstring() + L"\"");
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    // The loader's own message: the file was found and read through the Japanese path.
    EXPECT_NE(run.out.find("コードファイルではありません"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("形式エラー"), std::string::npos) << run.out;

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST(Cli, WritesACodeFileInShiftJisAtAJapanesePathThatShowReadsBack) {
    const std::filesystem::path folder = JapaneseFolder(L"keldo-write");
    const std::filesystem::path code = folder / L"コード.txt";
    std::ofstream(code, std::ios::binary) << "Name-$\x97\x45\x8E\xD2\r\n";  // CP932 "勇者"
    const std::filesystem::path out = folder / L"レジストリ.kld";

    CliRun run = RunCli(L"write --kind registry --name \"HKEY_CURRENT_USER\\Software\\ゲーム\" --code \"" +
                        code.wstring() + L"\" -o \"" + out.wstring() + L"\"");
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:HKEY_CURRENT_USER\\Software\\\x83Q\x81[\x83\x80\r\n"
                     "#CODE_START:\r\nName-$\x97\x45\x8E\xD2\r\n#CODE_END:\r\n");
    in.close();

    run = RunCli(L"show \"" + out.wstring() + L"\"");
    EXPECT_NE(run.out.find("Name-$勇者"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("HKEY_CURRENT_USER\\Software\\ゲーム"), std::string::npos) << run.out;

    // A refused field: its message, and no file.
    std::filesystem::remove(out);
    run = RunCli(L"write --kind registry --name \" \" --code \"" + code.wstring() + L"\" -o \"" + out.wstring() + L"\"");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.out.find("KEY を入力してください"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(out));

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST(Cli, UsageErrorWithoutArguments) {
    const CliRun run = RunCli(L"");
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_NE(run.out.find("usage"), std::string::npos) << run.out;
}

}  // namespace
