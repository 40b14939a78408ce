// The save-file run with a CRC-32 or a SHA-256 over a 64 MiB save: the check
// before the patch (the file read once), the safe replace, the value worked
// out again over the patched copy; against the same run without the checksum
// plus zlib's crc32 (in process) or sha256sum over the file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>
#include <variant>
#include <vector>

#include "BenchSupport.h"
#include "engine/Checksum.h"
#include "engine/SaveFile.h"
#include "runs/SaveFileRun.h"

// Passed to posix_spawnp, so sha256sum runs with this process's environment.
extern char** environ;

namespace keldo::bench::checksums {
namespace {

// 64 << 20 = 67,108,864 bytes; also the byte count behind the MiB/s counters.
constexpr std::int64_t kSize = std::int64_t{64} << 20;
const std::vector<std::string> kDataLines = {"10-L1", "200000-M7", "3FFFFF0-FF"};

// A fresh run each call, so every iteration plans against the file as it now is; a refusal or any
// result but Written gives false.
bool Run(const DclKeldo::CodeFile& file, const std::string& path) {
    runs::SaveFileRun run(test::RealServices().files, file, {path, "SAVE.DAT", false, false});
    auto planned = run.Plan();
    if (!std::holds_alternative<runs::SaveFilePlan>(planned)) return false;
    return run.Execute(std::get<runs::SaveFilePlan>(planned)).result == runs::SaveFileResult::Written;
}

// A 64 MiB save that already holds the data lines' bytes and the right value
// in the tag's field, so every run finds it right and leaves it so.
void MakeSave(const std::string& path, const DclKeldo::CodeFile& plain, const std::string& tagText) {
    // 64 writes of one 1 MiB block of 0x11 bytes fill exactly kSize.
    std::vector<char> block(1 << 20, '\x11');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::int64_t done = 0; done < kSize; done += static_cast<std::int64_t>(block.size()))
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            throw std::runtime_error("cannot make the file");
    ::close(fd);
    // The data lines go in first, so the value computed next covers the patched bytes and the
    // first tagged run finds it right.
    if (!Run(plain, path)) throw std::runtime_error("cannot patch the file");
    const EditEngine::ChecksumTag tag = *EditEngine::ChecksumTagRead(tagText);
    std::vector<std::uint8_t> value;
    {
        // Read-only session in its own block, closed before the file is reopened for writing.
        EditEngine::SaveFileSession session(test::RealServices().files, path, platform::FileAccess::Read);
        // One value per tag; with a single tag, front() is its value.
        value = EditEngine::ChecksumsCompute({tag}, *EditEngine::SessionBytes(session)).front();
    }
    const int out = ::open(path.c_str(), O_WRONLY);
    // Stored at the tag's field offset; a short write throws.
    if (::pwrite(out, value.data(), value.size(), static_cast<off_t>(tag.field)) != static_cast<ssize_t>(value.size()))
        throw std::runtime_error("cannot store the checksum");
    ::close(out);
}

// zlib's CRC over 1 MiB reads; the loop ends at end of file (0) or on a read error (-1).
void ZlibCrc32(const std::string& path) {
    std::vector<unsigned char> block(1 << 20);
    const int fd = ::open(path.c_str(), O_RDONLY);
    uLong crc = crc32(0, nullptr, 0);
    ssize_t n;
    while ((n = ::read(fd, block.data(), block.size())) > 0) crc = crc32(crc, block.data(), static_cast<uInt>(n));
    ::close(fd);
    // Keeps the result alive, so the loop is not optimised away.
    benchmark::DoNotOptimize(crc);
}

void Sha256sum(const std::string& path) {
    const int null = ::open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's stdout goes to /dev/null, so its printed digest stays out of the benchmark's
    // output.
    posix_spawn_file_actions_adddup2(&actions, null, 1);
    const char* argv[] = {"sha256sum", path.c_str(), nullptr};
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, "sha256sum", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
    int status = 0;
    // Fails unless the tool started, was waited for, and exited normally with status 0.
    if (started != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sha256sum failed");
}

void RunWithChecksum(benchmark::State& state, const char* tagText, const char* baselineName,
                     void (*checksumBaseline)(const std::string&)) {
    ScratchDir dir;
    const std::string path = dir.File("SAVE.DAT");
    const DclKeldo::CodeFile plain = test::CodeFileWith(DclKeldo::kTargetFile, kDataLines);
    // Differs from plain only in its checksum list, so the two runs patch the same bytes.
    DclKeldo::CodeFile tagged = plain;
    tagged.CodeHeader.Checksums = {tagText};
    // Built before timing, so every timed run finds the value right and rewrites the same bytes.
    MakeSave(path, plain, tagText);
    AgainstBaseline(
        state, baselineName, kSize,
        [&] {
            // Baseline: the same run without a checksum, then a separate checksum pass over the
            // whole file.
            if (!Run(plain, path)) state.SkipWithError("the run without the checksum failed");
            checksumBaseline(path);
        },
        [&] {
            if (!Run(tagged, path)) state.SkipWithError("the run with the checksum was refused or failed");
        });
}

void Crc32RunAgainstReplaceAndZlib(benchmark::State& state) {
    RunWithChecksum(state, "CRC-32 LE 100", "replace_zlib", ZlibCrc32);
}
void Sha256RunAgainstReplaceAndSha256sum(benchmark::State& state) {
    RunWithChecksum(state, "SHA-256 100", "replace_sha256sum", Sha256sum);
}
// With manual time, each iteration reports the time AgainstBaseline sets, the subject's alone.
BENCHMARK(Crc32RunAgainstReplaceAndZlib)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256RunAgainstReplaceAndSha256sum)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keldo::bench::checksums
