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

}  // namespace
}  // namespace keldo::bench
