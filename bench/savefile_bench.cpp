// The save-file writer on a 64 MiB range: a range fill against dd writing the
// same amount, and the checksum of such a range against reading the file once;
// and the save-file run on a 64 MiB file (replaced, or written where it lies
// under its undo record) against a careful copy, patch, flush and rename.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include <variant>

#include "BenchSupport.h"
#include "engine/SaveFile.h"
#include "runs/SaveFileRun.h"

extern char** environ;

namespace keldo::bench {
namespace {

constexpr std::int64_t kRange = std::int64_t{64} << 20;
// One data line over the whole range: a two-byte value, so every block is a pattern.
constexpr const char* kRangeLine = "0>3FFFFFE-A55A";

void MakeFile(const std::string& path) {
    std::vector<char> block(1 << 20, '\x11');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::int64_t done = 0; done < kRange; done += static_cast<std::int64_t>(block.size()))
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            throw std::runtime_error("cannot make the file");
    ::close(fd);
}

void Spawn(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
        throw std::runtime_error("cannot start the program");
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the program failed");
}

void Dd(const std::string& path) {
    const std::string of = "of=" + path;
    const char* argv[] = {"dd", "if=/dev/zero", of.c_str(), "bs=1M", "count=64", "conv=notrunc", "status=none", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        throw std::runtime_error("cannot start dd");
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("dd failed");
}

void ReadOnce(const std::string& path) {
    std::vector<char> block(1 << 20);
    const int fd = ::open(path.c_str(), O_RDONLY);
    while (::read(fd, block.data(), block.size()) > 0) benchmark::DoNotOptimize(block.data());
    ::close(fd);
}

void RangeFillAgainstDd(benchmark::State& state) {
    ScratchDir dir;
    const std::string path = dir.File("SAVE.DAT");
    MakeFile(path);
    AgainstBaseline(state, "dd", kRange, [&] { Dd(path); },
                    [&] {
                        if (EditEngine::SaveFileWrite(test::RealServices().files, path, kRangeLine) != 0) state.SkipWithError("write failed");
                    });
}
BENCHMARK(RangeFillAgainstDd)->UseManualTime()->Unit(benchmark::kMillisecond);

void ChecksumAgainstReadingOnce(benchmark::State& state) {
    ScratchDir dir;
    const std::string path = dir.File("SAVE.DAT");
    MakeFile(path);
    AgainstBaseline(state, "read", kRange, [&] { ReadOnce(path); },
                    [&] {
                        const std::string text = EditEngine::ChecksumCompute(test::RealServices().files, path, "0", "4", kRangeLine);
                        if (text.size() != 8) state.SkipWithError(text.c_str());
                    });
}
BENCHMARK(ChecksumAgainstReadingOnce)->UseManualTime()->Unit(benchmark::kMillisecond);

// The run replaces the file whole: a copy beside it (copy_file_range), the
// patch, a flush to the disk, the check that the save is still the file the
// run planned on, and the rename. The baseline is what a user's own careful
// edit would do: cp of the file, the same three writes, a flush of the copy,
// the rename over another file and a flush of the folder. Where the save has a
// second name (linked), the run writes it where it lies under its checked undo
// record (the record written whole and flushed, the patch, its flush).
void SaveRunAgainstCareful(benchmark::State& state, bool linked) {
    ScratchDir dir;
    const std::string path = dir.File("SAVE.DAT");
    const std::string copy = dir.File("COPY.DAT");
    const std::string done = dir.File("DONE.DAT");
    MakeFile(path);
    if (linked && ::link(path.c_str(), dir.File("LINK.DAT").c_str()) != 0) throw std::runtime_error("cannot link");
    DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetFile, {"10-L1", "200000-M7", "3FFFFF0-FF"});
    auto baseline = [&] {
        Spawn({"cp", path.c_str(), copy.c_str()});
        const int fd = ::open(copy.c_str(), O_WRONLY);
        const std::uint8_t bytes[] = {1, 0, 0, 0};
        if (::pwrite(fd, bytes, 4, 0x10) != 4 || ::pwrite(fd, bytes, 2, 0x200000) != 2 ||
            ::pwrite(fd, bytes, 1, 0x3FFFFF0) != 1 || ::fsync(fd) != 0)
            throw std::runtime_error("cannot patch the copy");
        ::close(fd);
        if (::rename(copy.c_str(), done.c_str()) != 0) throw std::runtime_error("cannot rename");
        const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(folder);
        ::close(folder);
    };
    auto subject = [&] {
        runs::SaveFileRun run(test::RealServices().files, file, {path, "SAVE.DAT", false, false});
        auto planned = run.Plan();
        if (!std::holds_alternative<runs::SaveFilePlan>(planned)) {
            state.SkipWithError("the run was refused");
            return;
        }
        const runs::SaveFileOutcome outcome = run.Execute(std::get<runs::SaveFilePlan>(planned));
        if (outcome.result != runs::SaveFileResult::Written || outcome.inPlace != linked)
            state.SkipWithError("the run failed or went another way");
    };
    AgainstBaseline(state, "careful", kRange, baseline, subject);
}
void ReplaceAgainstCareful(benchmark::State& state) { SaveRunAgainstCareful(state, false); }
void InPlaceAgainstCareful(benchmark::State& state) { SaveRunAgainstCareful(state, true); }
BENCHMARK(ReplaceAgainstCareful)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(InPlaceAgainstCareful)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keldo::bench
