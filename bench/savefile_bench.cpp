// The save-file writer on a 64 MiB range: a range fill against dd writing the
// same amount, and the checksum of such a range against reading the file once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "BenchSupport.h"
#include "engine/SaveFile.h"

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

}  // namespace
}  // namespace keldo::bench
