// Process memory and the apply command against the real system under Wine: a
// real game process (the test game) found by the toolhelp snapshot, opened and
// written; keldo-cli.exe apply into it and into the real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "ScratchFolder.h"
#include "engine/MemoryWrite.h"
#include "game/GameProcess.h"
#include "runs/MemoryRun.h"
#include "support/ScratchRegistryKey.h"
#include "support/Services.h"

namespace {

keldo::platform::Processes& Processes() { return keldo::test::RealServices().processes; }
int MemoryWrite(const std::string& name, const std::string& line) {
    return keldo::EditEngine::MemoryWrite(Processes(), name, line);
}
using keldo::test::CliProcessRun;
using keldo::test::GameProcess;
using keldo::test::RunCli;
using keldo::test::ScratchFolder;
using keldo::test::ScratchRegistryKey;

TEST(ProcessMemory, DataLinesLandInARealGameFoundByItsName) {
    GameProcess game;
    std::string lower = game.Name();
    for (char& c : lower) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(keldo::EditEngine::ProcessIdFind(Processes(), lower), game.Pid());
    keldo::DclKeldo::CodeFile file;
    file.CodeHeader.TargetProcessName = lower;
    const std::string lines[] = {game.At(0) + "-L305419896", game.At(4) + ">" + game.At(7) + "-S0",
                                 game.At(8) + "-$AB", game.At(10) + "-ABC", "EOF"};
    std::copy(std::begin(lines), std::end(lines), file.DataLineTable.begin());
    keldo::runs::MemoryRun run(Processes(), file);
    auto planned = run.Plan();
    ASSERT_TRUE(std::holds_alternative<keldo::runs::MemoryPlan>(planned));
    const auto outcome = run.Execute(std::get<keldo::runs::MemoryPlan>(planned));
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

// A code file in the scratch folder, quoted for a command line.
std::wstring CodeFile(const ScratchFolder& folder, const std::wstring& name, const std::string& content) {
    const std::filesystem::path path = folder.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return L"\"" + path.wstring() + L"\"";
}

CliProcessRun Apply(const std::wstring& args) { return RunCli(L"apply " + args); }

TEST(CliApply, WritesARealGamesMemory) {
    GameProcess game;
    const ScratchFolder folder(L"keldo-apply");
    const std::wstring file = CodeFile(folder, L"memory.kld",
                                       "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + game.Name() +
                                           "\r\n#CODE_START:\r\n" + game.At(2) + "-M1000\r\n#CODE_END:\r\n");
    const CliProcessRun r = Apply(file + L" --json");
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"run_messages\": [{\"text\": \"メモリを書き換えました\", \"title\": \"書き換え完了\", "
                         "\"icon\": \"information\"}], \"passes\": 1}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(game.Bytes(5), "0001E80304");
}

TEST(CliApply, WritesRealRegistryValues) {
    const ScratchRegistryKey key("KeldoApply");
    ASSERT_TRUE(key.Created());
    const ScratchFolder folder(L"keldo-apply");
    const std::wstring file =
        CodeFile(folder, L"registry.kld", "#KELDO_FILE:\r\n#TARGET:REGISTRY\r\n#REGISTRY:" + key.FullName() +
                                              "\r\n#CODE_START:\r\nVolume-0x00000064\r\nName-Player One\r\nFlags-ABC\r\n"
                                              "#CODE_END:\r\n");
    const CliProcessRun r = Apply(file);
    EXPECT_EQ(r.exitCode, 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("run:      [書き換え完了] レジストリを書き換えました (information)"), std::string::npos) << r.out;
    EXPECT_EQ(key.Raw(L"Volume"), std::make_pair(DWORD{REG_DWORD}, std::vector<BYTE>{0x64, 0, 0, 0}));
    EXPECT_EQ(key.Text(L"Name"), L"Player One");
    EXPECT_EQ(key.Raw(L"Flags"), std::make_pair(DWORD{REG_BINARY}, std::vector<BYTE>{0x0A, 0xBC}));
}

}  // namespace
