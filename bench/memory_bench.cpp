// A freeze pass: what a repeating memory run does at every tick, 100 data lines
// of 4 bytes into a real child process (the test game), followed by the wait
// for the next tick. Against the floor measured in the same iterations: a
// liveness check of the known process, one process_vm_writev carrying every
// line, prepared beforehand, and the same wait.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/uio.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "../tests/support/ChildGame.h"
#include "BenchSupport.h"
#include "runs/MemoryRun.h"

namespace keldo::bench {
namespace {

constexpr int kLines = 100;

// The wait between two passes, as short as the system's timer makes it.
void TickWait() { std::this_thread::sleep_for(std::chrono::microseconds(1)); }

// The bytes of data line i, as the pass writes them.
std::vector<std::uint8_t> ValueOf(int i) {
    const std::uint32_t v = static_cast<std::uint32_t>(1000 + i);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

DclKeldo::CodeFile FreezeFile(const test::ChildGame& game) {
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i)
        lines.push_back(game.At(static_cast<std::uint32_t>(i * 8)) + "-L" + std::to_string(1000 + i));
    DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetProcess, lines);
    file.CodeHeader.TargetProcessName = game.Name();
    return file;
}

void FreezePassAgainstFloor(benchmark::State& state) {
    test::ChildGame game;
    const DclKeldo::CodeFile file = FreezeFile(game);
    runs::MemoryRun run(test::RealServices().processes, file);
    auto planned = run.Plan();
    if (std::holds_alternative<runs::Refusal>(planned)) {
        state.SkipWithError("the test game cannot be opened");
        return;
    }
    const runs::MemoryPlan& plan = std::get<runs::MemoryPlan>(planned);

    // The floor's pass, prepared once.
    std::vector<std::vector<std::uint8_t>> values;
    for (int i = 0; i < kLines; ++i) values.push_back(ValueOf(i));
    std::vector<iovec> local, remote;
    for (int i = 0; i < kLines; ++i) {
        local.push_back({values[static_cast<std::size_t>(i)].data(), 4});
        remote.push_back({reinterpret_cast<void*>(static_cast<std::uintptr_t>(game.Address()) + static_cast<std::uintptr_t>(i * 8)), 4});
    }
    const pid_t pid = game.Pid();
    auto floor = [&] {
        if (::kill(pid, 0) != 0 ||
            ::process_vm_writev(pid, local.data(), local.size(), remote.data(), remote.size(), 0) != kLines * 4)
            state.SkipWithError("the floor's write failed");
        TickWait();
    };
    auto subject = [&] {
        if (run.Execute(plan).result != 0) state.SkipWithError("pass failed");
        TickWait();
    };
    AgainstBaseline(state, "floor", kLines * 4, floor, subject);
    // The ratio the way the goal reads it: a pass's time over the floor's.
    state.counters["times_floor"] = 1.0 / state.counters["vs_floor"].value;
    if (game.Bytes(4) != "E8030000") state.SkipWithError("the first line did not land");
}
BENCHMARK(FreezePassAgainstFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same 100 places reached through a chain of two pointers each, every
// line its own chain (no place read twice): [[B+1000+8i]+8]+4 = B+8i.
constexpr std::uint32_t kFirstPointers = 0x1000, kSecondPointers = 0x2000;

DclKeldo::CodeFile ChainedFreezeFile(const test::ChildGame& game) {
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i)
        lines.push_back("[[" + game.At(kFirstPointers + static_cast<std::uint32_t>(i * 8)) + "]+8]+4-L" +
                        std::to_string(1000 + i));
    DclKeldo::CodeFile file = test::CodeFileWith(DclKeldo::kTargetProcess, lines);
    file.CodeHeader.TargetProcessName = game.Name();
    return file;
}

// Puts the chains into the game: B+1000+8i holds P = B+2000+10i, P+8 holds B+8i-4.
bool PointersInto(const test::ChildGame& game, platform::ProcessMemory& process) {
    const std::uint64_t base = game.Address();
    const int width = process.PointerWidth();
    auto put = [&](std::uint64_t at, std::uint64_t value) {
        std::uint8_t bytes[8];
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
        try {
            process.Write(at, bytes, static_cast<std::size_t>(width));
            return true;
        } catch (const KeldoError&) {
            return false;
        }
    };
    for (int i = 0; i < kLines; ++i) {
        const std::uint64_t p = base + kSecondPointers + static_cast<std::uint64_t>(i) * 16;
        if (!put(base + kFirstPointers + static_cast<std::uint64_t>(i) * 8, p) ||
            !put(p + 8, base + static_cast<std::uint64_t>(i) * 8 - 4))
            return false;
    }
    return true;
}

void ChainedFreezePassAgainstPlain(benchmark::State& state) {
    test::ChildGame game;
    const DclKeldo::CodeFile plainFile = FreezeFile(game), chainedFile = ChainedFreezeFile(game);
    runs::MemoryRun plain(test::RealServices().processes, plainFile), chained(test::RealServices().processes, chainedFile);
    auto plainPlanned = plain.Plan();
    auto chainedPlanned = chained.Plan();
    if (std::holds_alternative<runs::Refusal>(plainPlanned) || std::holds_alternative<runs::Refusal>(chainedPlanned) ||
        !PointersInto(game, *plain.Process())) {
        state.SkipWithError("the test game cannot be opened");
        return;
    }
    const runs::MemoryPlan& plainPlan = std::get<runs::MemoryPlan>(plainPlanned);
    const runs::MemoryPlan& chainedPlan = std::get<runs::MemoryPlan>(chainedPlanned);
    auto baseline = [&] {
        if (plain.Execute(plainPlan).result != 0) state.SkipWithError("plain pass failed");
        TickWait();
    };
    auto subject = [&] {
        if (chained.Execute(chainedPlan).result != 0) state.SkipWithError("chained pass failed");
        TickWait();
    };
    AgainstBaseline(state, "plain", kLines * 4, baseline, subject);
    state.counters["times_plain"] = 1.0 / state.counters["vs_plain"].value;
    if (game.Bytes(8 * kLines).substr(8 * 2 * (kLines - 1), 8) != "4B040000")
        state.SkipWithError("the last chained line did not land");
}
BENCHMARK(ChainedFreezePassAgainstPlain)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace keldo::bench
