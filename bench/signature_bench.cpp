// A signature's search over a 64 MiB image: the bytes read from a process in
// large pieces and searched for the pattern's longest fixed run, against one
// read of the same bytes in the same pieces, timed in the same iterations.
// The process is this one (its memory read as any game's is); the image is a
// buffer of random bytes with the pattern once near its end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "engine/MemoryAddress.h"
#include "support/Services.h"

namespace keldo::bench {
namespace {

constexpr std::size_t kImage = 64u << 20, kPiece = 4u << 20;

void SignatureSearchAgainstReadingOnce(benchmark::State& state) {
    std::vector<std::uint8_t> image(kImage);
    std::mt19937_64 random(19);
    for (std::size_t i = 0; i < kImage; i += 8) {
        const std::uint64_t v = random();
        for (std::size_t k = 0; k < 8; ++k) image[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    // The code of a game: a RIP-relative load and a test, as signatures name it.
    const std::uint8_t code[] = {0x48, 0x8B, 0x05, 0x11, 0x22, 0x33, 0x44, 0x48, 0x85, 0xC0, 0x74, 0x05};
    std::copy(std::begin(code), std::end(code), image.end() - 4096);
    const std::vector<int> pattern = {0x48, 0x8B, 0x05, -1, -1, -1, -1, 0x48, 0x85, 0xC0, 0x74};
    const std::unique_ptr<platform::ProcessMemory> self =
        test::RealServices().processes.ProcessOpen(static_cast<std::uint32_t>(::getpid()));
    const auto base = reinterpret_cast<std::uintptr_t>(image.data());
    std::vector<std::uint8_t> copy(kPiece);
    auto readOnce = [&] {
        for (std::size_t at = 0; at < kImage; at += kPiece) self->ReadRanges({{base + at, copy.data(), kPiece}});
        benchmark::DoNotOptimize(copy.data());
    };
    std::vector<std::uint64_t> found;
    auto search = [&] { found = EditEngine::ImageSearch(*self, base, kImage, pattern, 1000); };
    AgainstBaseline(state, "read", static_cast<std::int64_t>(kImage), readOnce, search);
    state.counters["times_read"] = 1.0 / state.counters["vs_read"].value;
    if (found.size() != 1 || found[0] != base + kImage - 4096) state.SkipWithError("the signature was not found once");
}
BENCHMARK(SignatureSearchAgainstReadingOnce)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keldo::bench
