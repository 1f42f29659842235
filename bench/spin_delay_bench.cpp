// SpinDelay against a pure spin (and a plain sleep, for scale)
// for the waits the program makes: 10 ms (entry request), 12 ms (rumble cue)
// and 100 ms (close wait). For each: the error of the wait's length (mean
// and worst, in ms; positive is late) and the CPU time it costs (CPU ms per
// wait, from CLOCK_PROCESS_CPUTIME_ID, and as a share of the wait's length).
//
//   build/bin/spin_delay_bench      Google Benchmark's lines (counters in
//                                   seconds), then the summary table in ms
// Not part of ctest: the figures depend on the host and its load.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "bench/bench_clock.h"
#include "common/spin_delay.h"

namespace {

using updater::PureSpinDelay;
using updater::bench::MonotonicMs;
using updater::bench::ProcessCpuMs;
using updater::SpinDelay;

void PlainSleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Figures {
    std::int64_t waits = 0;
    double errorMeanMs = 0, errorWorstMs = 0, cpuMsPerWait = 0, cpuPercent = 0;
};
// By (wait, ms), for the summary; the last run of a case counts.
std::map<std::pair<std::string, std::uint32_t>, Figures> measuredFigures;

void BM_Wait(benchmark::State& state, void (*wait)(std::uint32_t), const char* label) {
    const auto ms = static_cast<std::uint32_t>(state.range(0));
    double errorSum = 0, errorWorst = 0, cpuSum = 0, wallSum = 0;
    std::int64_t waits = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuMs();
        const double t0 = MonotonicMs();
        wait(ms);
        const double t1 = MonotonicMs();
        const double cpu1 = ProcessCpuMs();
        const double error = (t1 - t0) - ms;
        errorSum += error;
        if (std::fabs(error) > std::fabs(errorWorst)) errorWorst = error;
        cpuSum += cpu1 - cpu0;
        wallSum += t1 - t0;
        ++waits;
        state.SetIterationTime((t1 - t0) / 1e3);
    }
    if (waits == 0) return;
    Figures figures{waits, errorSum / static_cast<double>(waits), errorWorst,
                    cpuSum / static_cast<double>(waits), 100.0 * cpuSum / wallSum};
    // Google Benchmark prints counters with SI prefixes: seconds here.
    state.counters["err_mean_s"] = figures.errorMeanMs / 1e3;
    state.counters["err_worst_s"] = figures.errorWorstMs / 1e3;
    state.counters["cpu_per_wait_s"] = figures.cpuMsPerWait / 1e3;
    state.counters["cpu_pct"] = figures.cpuPercent;
    measuredFigures[{label, ms}] = figures;
}

void SpinDelayWait(std::uint32_t ms) { SpinDelay(ms); }

void Args(benchmark::internal::Benchmark* b) { b->UseManualTime()->Unit(benchmark::kMillisecond); }

// The counts give each case 1.5 to 2 seconds of waiting.
#define WAIT_CASES(label, function)                                          \
    BENCHMARK_CAPTURE(BM_Wait, label, function, #label)                      \
        ->Name(#label)->Apply(Args)->Arg(10)->Iterations(150);               \
    BENCHMARK_CAPTURE(BM_Wait, label, function, #label)                      \
        ->Name(#label)->Apply(Args)->Arg(12)->Iterations(125);               \
    BENCHMARK_CAPTURE(BM_Wait, label, function, #label)                      \
        ->Name(#label)->Apply(Args)->Arg(100)->Iterations(20)

WAIT_CASES(SpinDelay, &SpinDelayWait);
WAIT_CASES(PureSpin, &PureSpinDelay);
WAIT_CASES(PlainSleep, &PlainSleep);

void PrintSummary() {
    std::printf("\n%-11s %7s %6s %14s %15s %12s %8s\n", "wait", "ms", "waits", "err mean ms",
                "err worst ms", "CPU ms/wait", "CPU %");
    for (const char* name : {"SpinDelay", "PureSpin", "PlainSleep"}) {
        for (std::uint32_t ms : {10u, 12u, 100u}) {
            auto found = measuredFigures.find({name, ms});
            if (found == measuredFigures.end()) continue;
            const Figures& f = found->second;
            std::printf("%-11s %7u %6lld %+14.3f %+15.3f %12.3f %7.1f%%\n", name, ms,
                        static_cast<long long>(f.waits), f.errorMeanMs, f.errorWorstMs, f.cpuMsPerWait,
                        f.cpuPercent);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
