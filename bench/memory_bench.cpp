// A memory pass of 100 data lines of 4 bytes into a real child process (the
// test game), against two baselines measured in the same iterations:
//   literal   the design of one look at the process list and one open per
//             data line, and one write call per byte;
//   per_line  one look and one open for the pass, then the same bytes with one
//             system call per data line, prepared beforehand (the floor a
//             pass can reach).
// The counter "writes_only_share" is the part of a pass spent in the 100
// write calls alone (no look at the process list): on a system with many
// processes the look costs more than the writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/support/ChildGame.h"
#include "BenchSupport.h"
#include "engine/MemoryWrite.h"
#include "platform/Os.h"

namespace keldo::bench {
namespace {

constexpr int kLines = 100;

std::vector<std::string> Lines(const test::ChildGame& game) {
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) lines.push_back(game.At(static_cast<std::uint32_t>(i * 8)) + "-L" + std::to_string(1000 + i));
    return lines;
}

// The bytes of data line i, as the pass writes them.
std::vector<std::uint8_t> ValueOf(int i) {
    const std::uint32_t v = static_cast<std::uint32_t>(1000 + i);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

std::unique_ptr<platform::ProcessMemory> Open(const std::string& name) {
    auto process = EditEngine::ProcessOpen(name);
    if (!process) throw std::runtime_error("the test game cannot be opened");
    return process;
}

void Literal(const test::ChildGame& game) {
    for (int i = 0; i < kLines; ++i) {
        const auto process = Open(game.Name());  // a look at the list and an open per line
        const auto value = ValueOf(i);
        for (std::size_t b = 0; b < value.size(); ++b) {
            std::size_t done = 0;
            process->Write(game.Address() + static_cast<std::uint32_t>(i * 8 + b), &value[b], 1, done);
        }
    }
}

void WritesOnly(platform::ProcessMemory& process, const test::ChildGame& game,
                const std::vector<std::vector<std::uint8_t>>& values) {
    for (int i = 0; i < kLines; ++i) {
        std::size_t done = 0;
        process.Write(game.Address() + static_cast<std::uint32_t>(i * 8), values[i].data(), values[i].size(), done);
    }
}

void MemoryPassAgainstBaselines(benchmark::State& state) {
    test::ChildGame game;
    const std::vector<std::string> lines = Lines(game);
    std::vector<std::vector<std::uint8_t>> values;
    for (int i = 0; i < kLines; ++i) values.push_back(ValueOf(i));
    const auto held = Open(game.Name());

    double literal = 0, perLine = 0, writesOnly = 0, subject = 0;
    for (auto _ : state) {
        literal += Seconds([&] { Literal(game); });
        perLine += Seconds([&] { WritesOnly(*Open(game.Name()), game, values); });
        writesOnly += Seconds([&] { WritesOnly(*held, game, values); });
        const double t = Seconds([&] {
            if (EditEngine::MemoryPassWrite(game.Name(), lines).result != 0) state.SkipWithError("pass failed");
        });
        subject += t;
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(state.iterations() * kLines * 4);
    state.counters["vs_literal"] = literal / subject;
    state.counters["vs_per_line"] = perLine / subject;
    state.counters["writes_only_share"] = writesOnly / subject;
    state.counters["processes_listed"] = static_cast<double>(platform::Sys().ProcessList().size());
    if (game.Bytes(4) != "E8030000") state.SkipWithError("the first line did not land");
}
BENCHMARK(MemoryPassAgainstBaselines)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace keldo::bench
