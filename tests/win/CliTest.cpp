// keldo-cli.exe, the console face of the Windows build: arguments arrive as
// UTF-16 and must reach the program as the same text, the string table comes
// from the exe's resources, and the output is UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CliProcess.h"
#include "ScratchFolder.h"
#include "resources/Version.h"
#include "support/RunKeyValue.h"

namespace {

using keldo::test::CliProcessRun;
using keldo::test::RunCli;
using keldo::test::ScratchFolder;

TEST(Cli, JapanesePathsAndMessagesCrossTheConsoleIntact) {
    const ScratchFolder folder(L"keldo-cli-改造");
    const std::filesystem::path file = folder.Path() / L"コメントだけ.kld";
    std::ofstream(file, std::ios::binary) << "' only a comment\r\n";

    const CliProcessRun run = RunCli(L"show \"" + file.wstring() + L"\"");
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    // The loader's own message: the file was found and read through the Japanese path.
    EXPECT_NE(run.out.find("コードファイルではありません"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("形式エラー"), std::string::npos) << run.out;
}

// A shared code file cannot make a program start at every logon, nor write
// anywhere else outside a game's own keys: show, apply and the dry run all
// refuse the Run key and the desktop's settings, and the real registry has nothing.
TEST(Cli, ARegistryCodeFileOutsideTheGamesKeysIsRefusedAndNothingIsWritten) {
    const std::pair<const char*, const char*> keys[] = {
        {keldo::test::RunKeyValue::kRunKey,
         "このキーは Windows がプログラムやライブラリを自動で起動する場所なので、コードファイルからは書き換えられません"},
        {"Control Panel\\Desktop", "コードファイルが書き換えられるのは、ゲームが自分のデータを置くキー"},
    };
    for (const auto& [subkey, message] : keys) {
        SCOPED_TRACE(subkey);
        const keldo::test::RunKeyValue run(subkey);
        ASSERT_TRUE(run.Ready());
        const ScratchFolder folder(L"keldo-cli-run");
        const std::filesystem::path file = folder.Path() / L"run.kld";
        std::ofstream(file, std::ios::binary) << "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:" << run.kFullKey
                                              << "\r\n#CODE_START:\r\n" << run.NameA()
                                              << "-C:\\Users\\Public\\x.exe\r\n#CODE_END:\r\n";
        for (const wchar_t* command : {L"show", L"apply", L"apply --dry-run"}) {
            SCOPED_TRACE(std::string(command, command + std::wcslen(command)));
            const CliProcessRun cli = RunCli(std::wstring(command) + L" \"" + file.wstring() + L"\"");
            EXPECT_EQ(cli.exitCode, 1u) << cli.out << cli.err;
            EXPECT_NE(cli.out.find(message), std::string::npos) << cli.out;
            EXPECT_NE(cli.out.find(run.kFullKey), std::string::npos) << cli.out;
        }
        const auto [code, out] = run.Query();
        EXPECT_NE(code, 0u) << out;
        EXPECT_EQ(out.find(run.NameA()), std::string::npos) << out;
        // The same query does see a value that is there.
        run.Set(L"C:\\Users\\Public\\x.exe");
        EXPECT_EQ(run.Query().first, 0u);
    }
}

TEST(Cli, WritesACodeFileInShiftJisAtAJapanesePathThatShowReadsBack) {
    const ScratchFolder folder(L"keldo-write-改造");
    const std::filesystem::path code = folder.Path() / L"コード.txt";
    std::ofstream(code, std::ios::binary) << "Name-$\x97\x45\x8E\xD2\r\n";  // CP932 "勇者"
    const std::filesystem::path out = folder.Path() / L"レジストリ.kld";

    CliProcessRun run = RunCli(L"write --kind registry --name \"HKEY_CURRENT_USER\\Software\\ゲーム\" --code \"" +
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
    EXPECT_NE(run.err.find("KEY を入力してください"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, UsageOnStderrForAnErrorOnStdoutWhenAskedFor) {
    struct Case {
        const wchar_t* args;
        DWORD exitCode;
        const char* said;
    };
    const Case cases[] = {
        {L"", 2, "usage: keldo show"},
        {L"--help", 0, "usage: keldo write"},
        {L"help apply", 0, "usage: keldo apply"},
        {L"--version", 0, "keldo " KELDO_VERSION_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.exitCode << " " << c.said);
        const CliProcessRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.said), std::string::npos) << run.out << run.err;
        EXPECT_EQ(c.exitCode == 0 ? run.err : run.out, "");
    }
}

}  // namespace
