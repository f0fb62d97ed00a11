// Small helpers the benchmark programs share: the per-picture counter and
// running a reference command without a shell.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Reports the time per picture (or per whatever `count` counts) as the
// per_picture counter.
inline void setPerPicture(benchmark::State& state, double count) {
    state.counters["per_picture"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs a program found on PATH with its output thrown away; returns its
// exit status, or -1 when it did not run to its end.
int runQuiet(const std::vector<std::string>& args);

// Runs a program found on PATH with its output thrown away; returns its
// largest resident size in KiB, or -1 when it did not end with status 0.
long runPeakKiB(const std::vector<std::string>& args);

// Runs a program found on PATH and returns what it printed (stderr thrown
// away); `status` gets its exit status, or -1.
std::string runCapture(const std::vector<std::string>& args, int* status = nullptr);

// The album sizes every size-driven benchmark runs at: $BENCH_SIZES (picture
// counts separated by blanks), by default 10^3, 10^4, 10^5 and 10^6.
const std::vector<int>& benchSizes();

// Sets up one size of a benchmark: its argument, milliseconds, and for the
// large sizes (where one slow run weighs most) $BENCH_REPETITIONS runs
// (default 3) reported by their fastest, median, mean and spread only.
benchmark::internal::Benchmark* sized(benchmark::internal::Benchmark* b, int size);
