// Process memory and the apply command against the real system under Wine: a
// real game process (the test game) found by the toolhelp snapshot, opened and
// written; keldo-cli.exe apply into it and into the real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "base/Utf8.h"
#include "platform/win32/Wide.h"
#include "ScratchFolder.h"
#include "engine/MemoryWrite.h"
#include "game/GameProcess.h"
#include "runs/MemoryRun.h"
#include "support/MemoryRunOnce.h"
#include "support/ScratchRegistryKey.h"
#include "support/Services.h"

namespace {

keldo::platform::Processes& Processes() { return keldo::test::RealServices().processes; }
int MemoryWrite(const std::string& name, const std::string& line) {
    return keldo::test::MemoryRunOnce(Processes(), name, line);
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
    EXPECT_EQ(keldo::test::ProcessIdOfRun(Processes(), lower), game.Pid());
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

std::unique_ptr<keldo::platform::ProcessMemory> Open(DWORD pid) { return Processes().ProcessOpen(pid); }

std::uint64_t Pointer(const std::uint8_t (&bytes)[8]) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// The test game is built as a 64-bit game of today is: an image that may be
// loaded anywhere (relocations kept, high-entropy addresses) above 4 GiB.
TEST(ProcessMemory, TheGamesImageIsListedAtItsBaseAboveFourGiB) {
    GameProcess game;
    EXPECT_GE(game.Base(), 0x140000000ull);
    {
        std::ifstream exe(game.Program(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(exe)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
        IMAGE_DOS_HEADER header;
        std::memcpy(&header, bytes.data(), sizeof header);
        IMAGE_NT_HEADERS64 nt;
        ASSERT_LE(static_cast<std::size_t>(header.e_lfanew) + sizeof nt, bytes.size());
        std::memcpy(&nt, bytes.data() + header.e_lfanew, sizeof nt);
        EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
        EXPECT_EQ(nt.OptionalHeader.DllCharacteristics &
                      (IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA),
                  IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA);
        EXPECT_GT(nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size, 0u);
        EXPECT_EQ(nt.FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED, 0);
    }
    auto process = Open(game.Pid());
    const std::vector<keldo::platform::ProcessModule> modules = process->Modules();
    ASSERT_FALSE(modules.empty());
    // The program first, by its path, then the system's libraries.
    EXPECT_EQ(keldo::utf8::Upper(modules.front().path), keldo::utf8::Upper(keldo::win32::Narrow(game.Program().wstring())));
    EXPECT_EQ(modules.front().base, game.Base());
    EXPECT_TRUE(std::any_of(modules.begin(), modules.end(), [](const keldo::platform::ProcessModule& m) {
        return keldo::utf8::Upper(keldo::platform::ProcessFileName(m.path)) == "KERNEL32.DLL";
    }));
    EXPECT_EQ(process->PointerWidth(), 8);
}

TEST(ProcessMemory, ReadRangesFollowTheGamesPointerChain) {
    GameProcess game;
    auto process = Open(game.Pid());
    const std::uint64_t value = game.Base() + game.ValueOffset();
    std::uint8_t image[8] = {}, root[8] = {}, buffer[4] = {};
    std::vector<keldo::platform::MemoryReadRange> ranges = {
        {value, image, 8}, {game.Base() + game.ChainOffset(), root, 8}, {game.Address() + 0x10, buffer, 4}};
    process->ReadRanges(ranges);
    EXPECT_EQ(std::vector<std::uint8_t>(image, image + 8),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13}));
    // [[GAME+CHAIN]+8]+4
    std::uint8_t inner[8] = {};
    process->ReadRanges({{Pointer(root) + 8, inner, 8}});
    EXPECT_EQ(Pointer(inner) + 4, game.Chained());
    // A null pointer followed: the range is named, the one before it read.
    std::uint8_t before[2] = {}, none[2] = {};
    try {
        process->ReadRanges({{game.Address(), before, 2}, {0, none, 2}});
        ADD_FAILURE() << "a null pointer was read";
    } catch (const keldo::platform::MemoryRangeError& e) {
        EXPECT_EQ(e.Range(), 1u);
        EXPECT_NE(e.SystemCode(), 0);
    }
    EXPECT_EQ(before[1], 0x01);
    // Written above 4 GiB, read back by the game.
    const std::uint8_t put[] = {0xDE, 0xAD};
    process->WriteRanges({{value + 1, put, 2}, {game.Chained(), put, 2}});
    EXPECT_EQ(game.Peek(value, 4), "11DEAD44");
    EXPECT_EQ(game.Peek(game.Chained(), 4), "DEADA3A4");
}

// A code file in the scratch folder, quoted for a command line.
std::wstring CodeFile(const ScratchFolder& folder, const std::wstring& name, const std::string& content) {
    const std::filesystem::path path = folder.Path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return L"\"" + path.wstring() + L"\"";
}

CliProcessRun Apply(const std::wstring& args) { return RunCli(L"apply " + args); }

// The console's line ends made "\n", to compare whole lines.
CliProcessRun ApplyLines(const std::wstring& args) {
    CliProcessRun r = Apply(args);
    for (std::string* s : {&r.out, &r.err}) s->erase(std::remove(s->begin(), s->end(), '\r'), s->end());
    return r;
}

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
                         "\"icon\": \"information\"}], \"passes\": 1, \"verify_mismatches\": 0}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(game.Bytes(5), "0001E80304");
}

std::string Hex(std::uint64_t v, const char* format = "%llX") {
    char buf[24];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned long long>(v));
    return buf;
}
// An address as keldo-cli.exe prints it.
std::string Shown(std::uint64_t v) { return Hex(v, "%08llX"); }
// A step of the dry run (a module's base, a pointer): at the game's pointer width.
std::string Step(std::uint64_t v) { return Hex(v, "%016llX"); }

std::wstring MemoryCodeFile(const ScratchFolder& folder, const GameProcess& game, const std::string& lines) {
    return CodeFile(folder, L"memory.kld",
                    "#KELDO_FILE:\r\n#TARGET:PROCESS\r\n#PROCESS:" + game.Name() + "\r\n#CODE_START:\r\n" + lines +
                        "#CODE_END:\r\n");
}

// The game's image by its file name, and a value on the heap by a chain of
// pointers: the dry run shows each step and the bytes there, the run writes.
TEST(CliApply, AModuleAddressAndAPointerChainReachTheGameWhereverItLies) {
    GameProcess game;
    const ScratchFolder folder(L"keldo-apply");
    const std::uint64_t value = game.Base() + game.ValueOffset(), chained = game.Chained();
    const struct Case {
        std::string line;
        std::vector<std::string> steps;  // the dry run's lines before the range, in order
        std::string range;               // the dry run's range line
        std::uint64_t at;
        std::string before, after;  // 4 bytes at "at"
    } cases[] = {
        {game.Name() + "+" + Hex(game.ValueOffset()) + "-AABB",
         {"    module " + game.Name() + " at " + Step(game.Base()) + "\n"},
         "    " + Shown(value) + ".." + Shown(value + 1) + "  now 1122  new AABB\n", value, "11223344", "AABB3344"},
        {"[[" + game.Name() + "+" + Hex(game.ChainOffset()) + "]+8]+4-C0DE",
         {"    module " + game.Name() + " at " + Step(game.Base()) + "\n",
          "    pointer at " + Step(game.Base() + game.ChainOffset()) + " = ", "    pointer at ",
          " = " + Step(chained - 4) + "\n"},
         "    " + Shown(chained) + ".." + Shown(chained + 1) + "  now A1A2  new C0DE\n", chained, "A1A2A3A4", "C0DEA3A4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::wstring file = MemoryCodeFile(folder, game, c.line + "\r\n");
        const CliProcessRun dry = ApplyLines(file + L" --dry-run");
        EXPECT_EQ(dry.exitCode, 0u) << dry.out;
        EXPECT_EQ(dry.err, "");
        std::size_t at = dry.out.find("dry run:  nothing written\n  " + c.line + "\n");
        ASSERT_NE(at, std::string::npos) << dry.out;
        for (const std::string& step : c.steps) {
            at = dry.out.find(step, at);
            ASSERT_NE(at, std::string::npos) << step << " in\n" << dry.out;
        }
        EXPECT_NE(dry.out.find(c.range, at), std::string::npos) << dry.out;
        EXPECT_EQ(game.Peek(c.at, 4), c.before) << "the dry run writes nothing";

        const CliProcessRun r = Apply(file + L" --json");
        EXPECT_EQ(r.exitCode, 0u) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\"passes\": 1, \"verify_mismatches\": 0}"), std::string::npos) << r.out;
        EXPECT_EQ(game.Peek(c.at, 4), c.after);
    }
}

// A chain cut by the game: the run fails, stderr says at which pointer, and
// none of the pass is written, not even the lines before it.
TEST(CliApply, ANullPointerInTheChainFailsAndWritesNothing) {
    GameProcess game;
    game.Chain("null");
    const ScratchFolder folder(L"keldo-apply");
    const std::string chain = "[[" + game.Name() + "+" + Hex(game.ChainOffset()) + "]+8]+4-C0DE";
    const CliProcessRun r = ApplyLines(MemoryCodeFile(folder, game, game.At(0) + "-EE\r\n" + chain + "\r\n"));
    EXPECT_EQ(r.exitCode, 1u) << r.out;
    EXPECT_EQ(r.err.rfind("keldo: data line 2 (" + chain + "): START: pointer read 2: the pointer at ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" is null\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("run:      [書き込みエラー] メモリを書き換えられませんでした / データ行 2: " + chain +
                         " (exclamation)\nstopped:  データ行 2: " + chain + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(game.Bytes(2), "0001");
}

// The game's score function made to return 7 (mov eax, 7; ret) where its
// code lies in pages without write permission: written through the
// protection, which is given back; the same signature code file then freezes
// the score in both versions of the game, from keldo-cli.exe.
TEST(ProcessMemory, ACodePatchIsWrittenThroughTheProtectionWhichStaysAsItWas) {
    GameProcess game;
    const std::unique_ptr<keldo::platform::ProcessMemory> process = Processes().ProcessOpen(game.Pid());
    const std::uint64_t function = game.Base() + game.FunctionOffset();
    EXPECT_EQ(process->RangeAccess(function, 6), keldo::platform::PageAccess::Code);
    EXPECT_EQ(game.Score(), "5A5A1334");
    const std::uint8_t code[] = {0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3};
    process->Write(function, code, sizeof code);
    EXPECT_EQ(game.Score(), "7");
    EXPECT_EQ(process->RangeAccess(function, 6), keldo::platform::PageAccess::Code);
    // A page without access stays unwritten.
    EXPECT_EQ(process->RangeAccess(0x10, 1), keldo::platform::PageAccess::NoAccess);
}

TEST(CliApply, OneSignatureCodeFileFreezesTheScoreInBothVersionsOfTheGame) {
    const ScratchFolder folder(L"keldo-apply");
    for (const int version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        GameProcess game(version);
        const std::wstring file = MemoryCodeFile(folder, game, "@({8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}+2)-L999\r\n");
        const CliProcessRun r = Apply(file);
        EXPECT_EQ(r.exitCode, 0u) << r.out << r.err;
        EXPECT_EQ(game.Score(), "5A5A161B");
        const std::wstring patch = MemoryCodeFile(folder, game, "{" + game.Name() + ": 8B 05 ?? ?? ?? ?? 05 34 12 5A 5A}-B807000000C3\r\n");
        const CliProcessRun dry = Apply(patch + L" --dry-run");
        EXPECT_NE(dry.out.find("  new B807000000C3  (code)"), std::string::npos) << dry.out;
        const CliProcessRun p = Apply(patch);
        EXPECT_EQ(p.exitCode, 0u) << p.out << p.err;
        EXPECT_EQ(game.Score(), "7");
    }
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
