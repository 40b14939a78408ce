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

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CliChecksums, TheTableGivesTheSameBytesAsOnLinux) {
    const ScratchFolder folder(L"keldo-cli-checksums");
    const std::filesystem::path save = folder.Path() / L"SAVE.DAT";
    const std::filesystem::path code = folder.Path() / L"code.kld";
    const std::wstring args = L"\"" + code.wstring() + L"\" --save \"" + save.wstring() + L"\"";
    for (const keldo::test::ChecksumCheck& c : keldo::test::kChecksumTable) {
        SCOPED_TRACE(c.kind);
        Write(save, keldo::test::ChecksumTableSave(c));
        Write(code, keldo::test::ChecksumTableCode(c));
        const CliProcessRun dry = RunCli(L"apply " + args + L" --dry-run");
        EXPECT_EQ(dry.exitCode, 0u) << dry.out << dry.err;
        EXPECT_NE(dry.out.find(keldo::test::ChecksumTableDryRun(c)), std::string::npos) << dry.out;
        const CliProcessRun run = RunCli(L"apply " + args);
        EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
        EXPECT_EQ(Read(save), keldo::test::ChecksumTableSave(c));
    }
}

TEST(CliChecksums, ASaveTheDefinitionDoesNotFitIsLeftAsItWas) {
    const ScratchFolder folder(L"keldo-cli-checksum-refused");
    const std::filesystem::path save = folder.Path() / L"SAVE.DAT";
    const std::filesystem::path code = folder.Path() / L"code.kld";
    const keldo::test::ChecksumCheck& sha = keldo::test::kChecksumTable[18];  // SHA-256
    std::string other = keldo::test::ChecksumTableSave(sha);
    other[0] = '0';
    Write(save, other);
    Write(code, keldo::test::ChecksumTableCode(sha));
    const CliProcessRun run = RunCli(L"apply \"" + code.wstring() + L"\" --save \"" + save.wstring() + L"\" --backup");
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    EXPECT_NE(run.out.find(std::string("ファイルの値: ") + sha.check), std::string::npos) << run.out;
    EXPECT_EQ(Read(save), other);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / L"SAVE.DAT.bak"));
}

}  // namespace
