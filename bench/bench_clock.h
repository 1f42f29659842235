// The clocks and the statistic every benchmark reads its figures with.
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

namespace updater::bench {

inline double ClockMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500000 ns give 2000.5.
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double MonotonicMs() { return ClockMs(CLOCK_MONOTONIC); }
inline double ProcessCpuMs() { return ClockMs(CLOCK_PROCESS_CPUTIME_ID); }
inline double ThreadCpuMs() { return ClockMs(CLOCK_THREAD_CPUTIME_ID); }
inline double NowUs() { return MonotonicMs() * 1e3; }

// Sorts its own copy, so the caller's order stays. No values give 0; an even count averages the
// middle two: 4, 1, 3, 2 gives 2.5.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace updater::bench
