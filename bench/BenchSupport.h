// What the benchmarks share: scratch folders (the tests' own), and the ratio of
// a subject's throughput to a baseline's, both timed in the same iterations.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "support/TestSupport.h"

namespace keldo::bench {

// A scratch folder under the system's temp folder, removed at the end.
using ScratchDir = test::TempDir;

inline double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs the baseline, then the subject; the benchmark's own time
// is the subject's. The counter "vs_<name>" is the subject's throughput over
// the baseline's (1.0: as fast; 0.5: half as fast), and the baseline's own
// throughput is shown beside the subject's.
inline void AgainstBaseline(benchmark::State& state, const char* baselineName, std::int64_t bytes,
                            const std::function<void()>& baseline, const std::function<void()>& subject) {
    double baselineTime = 0, subjectTime = 0;
    for (auto _ : state) {
        baselineTime += Seconds(baseline);
        const double t = Seconds(subject);
        subjectTime += t;
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    const double iterations = static_cast<double>(state.iterations());
    state.counters[std::string("vs_") + baselineName] = baselineTime / subjectTime;
    state.counters[std::string(baselineName) + "_MiB/s"] = iterations * static_cast<double>(bytes) / baselineTime / (1 << 20);
}

}  // namespace keldo::bench
