/*
 * Waits a given number of milliseconds by sleeping through most of the time and spinning through
 * the rest. SpinDelay asks a SleepMarginEstimate how long before the deadline to wake, sleeps in
 * SleepUntil, then feeds the measured lateness back so that later waits adjust. Callers that pass
 * no estimate share one process-wide instance, and a mutex guards its samples.
 */
#include "common/spin_delay.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "common/stop_signal.h"

#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
#include <intrin.h>
#endif

namespace updater {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Tells the processor that this is a spin: on x86 it saves power and leaves
// the core's resources to a sibling hyper-thread.
inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
    _mm_pause();
#endif
}

// Sleeps until about `wake`; false when stopped.
bool SleepUntil(SteadyClock::time_point wake, StopSignal* stop) {
    using std::chrono::milliseconds;
    auto now = SteadyClock::now();
    if (stop != nullptr) {
        // StopSignal waits in whole milliseconds; the rest is slept below.
        auto whole = std::chrono::duration_cast<milliseconds>(wake - now);
        if (whole.count() > 0) {
            if (!stop->WaitFor(whole)) return false;
            now = SteadyClock::now();
        }
    }
    if (wake > now) std::this_thread::sleep_for(wake - now);
    return true;
}

}  // namespace

// With every slot at 2 ms, the first margin is 2.2 ms including the reserve; a slot keeps that
// value until Observe overwrites it.
SleepMarginEstimate::SleepMarginEstimate() { m_latenessNs.fill(Duration(kInitialLateness).count()); }

SleepMarginEstimate::Duration SleepMarginEstimate::Lateness() const {
    std::array<std::int64_t, kWindow> samples;
    {
        std::lock_guard lock(m_mutex);
        samples = m_latenessNs;
    }
    // In descending order, index 2 holds the third-latest wake, so one or two extreme samples
    // among the 16 cannot set the margin.
    auto nth = samples.begin() + static_cast<std::ptrdiff_t>(kIgnoredLate);
    std::nth_element(samples.begin(), nth, samples.end(), std::greater<>());
    return Duration(*nth);
}

SleepMarginEstimate::Duration SleepMarginEstimate::Margin() const {
    return std::min(Lateness() + kReserve, Duration(kMaxMargin));
}

void SleepMarginEstimate::Observe(Duration lateness) {
    std::lock_guard lock(m_mutex);
    m_latenessNs[m_next] = std::max<std::int64_t>(lateness.count(), 0);
    m_next = (m_next + 1) % kWindow;
}

SleepMarginEstimate& DefaultSleepMargin() {
    static SleepMarginEstimate estimate;
    return estimate;
}

bool SpinDelay(std::uint32_t ms, StopSignal* stop) {
    return SpinDelay(ms, stop, DefaultSleepMargin());
}

bool SpinDelay(std::uint32_t ms, StopSignal* stop, SleepMarginEstimate& margin) {
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::milliseconds(ms);
    if (stop && stop->Requested()) return false;

    // With the initial 2.2 ms margin, a 10 ms wait sleeps until 7.8 ms and spins the remainder. A
    // 2 ms wait has its wake point before the start, so it spins throughout and records no sample.
    const auto wake = deadline - margin.Margin();
    if (wake > start) {
        if (!SleepUntil(wake, stop)) return false;
        margin.Observe(SteadyClock::now() - wake);
    }
    while (SteadyClock::now() < deadline) {
        if (stop && stop->Requested()) return false;
        CpuRelax();
    }
    return true;
}

void PureSpinDelay(std::uint32_t ms) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (SteadyClock::now() < deadline) {
    }
}

}  // namespace updater
