// keldo-cli.exe with the checksum kinds: the same table the native keldo
// answers to, through the Windows build's own zlib, Boost CRCs and BCrypt.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CliProcess.h"
#include "ScratchFolder.h"
#include "support/ChecksumTable.h"

namespace {

using keldo::test::CliProcessRun;
using keldo::test::RunCli;
using keldo::test::ScratchFolder;

// The whole file as bytes; a file that cannot be opened reads as an empty string.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Binary mode, so line ends are written exactly as given.
void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CliChecksums, TheTableGivesTheSameBytesAsOnLinux) {
    const ScratchFolder folder(L"keldo-cli-checksums");
    const std::filesystem::path save = folder.Path() / L"SAVE.DAT";
    const std::filesystem::path code = folder.Path() / L"code.kld";
    const std::wstring args = L"\"" + code.wstring() + L"\" --save \"" + save.wstring() + L"\"";
    Write(save, keldo::test::ChecksumTableSave());
    Write(code, keldo::test::ChecksumTableCode());
    // The dry run must exit with 0 and print each table row's expected dry-run text somewhere in
    // its output.
    const CliProcessRun dry = RunCli(L"apply " + args + L" --dry-run");
    EXPECT_EQ(dry.exitCode, 0u) << dry.out << dry.err;
    for (const keldo::test::ChecksumCheck& c : keldo::test::kChecksumTable)
        EXPECT_NE(dry.out.find(keldo::test::ChecksumTableDryRun(c)), std::string::npos) << c.kind << "\n" << dry.out;
    const CliProcessRun run = RunCli(L"apply " + args);
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    // The real apply must leave the save byte-identical to the table's save.
    EXPECT_EQ(Read(save), keldo::test::ChecksumTableSave());
}

TEST(CliChecksums, ASaveTheDefinitionDoesNotFitIsLeftAsItWas) {
    const ScratchFolder folder(L"keldo-cli-checksum-refused");
    const std::filesystem::path save = folder.Path() / L"SAVE.DAT";
    const std::filesystem::path code = folder.Path() / L"code.kld";
    std::string other = keldo::test::ChecksumTableSave();
    // Changing the first byte is meant to make every row's checksum disagree.
    other[0] = '0';  // another save: no value of the table holds
    Write(save, other);
    Write(code, keldo::test::ChecksumTableCode());
    // --backup is asked for, yet the refusal comes before any write, so no .bak file appears.
    const CliProcessRun run = RunCli(L"apply \"" + code.wstring() + L"\" --save \"" + save.wstring() + L"\" --backup");
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    // The first line that does not hold is named, with both values.
    EXPECT_NE(run.out.find(std::string("#CHECKSUM:") + keldo::test::kChecksumTable[0].kind + " 9 0>8"), std::string::npos)
        << run.out;
    // It also names the value found in the file, which is row 0's check value.
    EXPECT_NE(run.out.find(std::string("ファイルの値: ") + keldo::test::kChecksumTable[0].check), std::string::npos)
        << run.out;
    // The save must be unchanged after the refusal.
    EXPECT_EQ(Read(save), other);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / L"SAVE.DAT.bak"));
}

}  // namespace
