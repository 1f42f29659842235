// SpinDelay: a wait exact to the millisecond on the host's monotonic clock.
// Reading the clock in a tight loop for the whole wait would keep a core
// busy; this one sleeps until just short of the deadline and spins only the
// rest, with the same accuracy.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace updater {

class StopSignal;

// How far before the deadline a SpinDelay's sleep ends. It learns how late
// the host's sleeps wake up from the last kWindow sleeps: the margin covers
// all of them but the kIgnoredLate latest, plus a safety reserve. A sleep
// that a busy scheduler wakes very late now and then (which spinning could
// not have prevented either) thus costs no CPU in the waits after it, while
// a timer that is always coarse is learnt within a few waits.
class SleepMarginEstimate {
public:
    using Duration = std::chrono::nanoseconds;
    static constexpr std::size_t kWindow = 16;
    static constexpr std::size_t kIgnoredLate = 2;
    // Before anything is learnt: above the wake-up lateness of common
    // schedulers at a 1 ms timer resolution.
    static constexpr Duration kInitialLateness = std::chrono::milliseconds(2);
    static constexpr Duration kReserve = std::chrono::microseconds(200);
    // At most this much is spun; a host whose sleeps are later still (a
    // coarse timer) gets less accuracy rather than a busy core.
    static constexpr Duration kMaxMargin = std::chrono::milliseconds(20);

    SleepMarginEstimate();

    Duration Margin() const;
    // The (kIgnoredLate + 1)-th latest wake of the window.
    Duration Lateness() const;
    // `lateness`: how long after its requested end a sleep returned.
    void Observe(Duration lateness);

private:
    mutable std::mutex m_mutex;
    std::array<std::int64_t, kWindow> m_latenessNs;
    std::size_t m_next = 0;
};

// The estimate SpinDelay uses when none is given.
SleepMarginEstimate& DefaultSleepMargin();

// Waits `ms` milliseconds: returns no earlier than `ms` after the call and
// only microseconds later. Returns false when `stop` (if given) was requested
// before or during the wait, which then ends early (within a millisecond).
bool SpinDelay(std::uint32_t ms, StopSignal* stop = nullptr);
bool SpinDelay(std::uint32_t ms, StopSignal* stop, SleepMarginEstimate& margin);

// The plain spinning wait, for comparison: the clock read in a tight loop
// for the whole time.
void PureSpinDelay(std::uint32_t ms);

}  // namespace updater
