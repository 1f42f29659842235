// The clock on Windows, with the multimedia timer: the 1 ms timer
// resolution around the receiver's monitor sleeps, and exact waits read off
// timeGetTime.
#pragma once

#include <cstdint>

#include "common/clock.h"

namespace updater::win32 {

class Win32Clock final : public Clock {
public:
    Win32Clock();

    std::uint64_t NowMs() override;  // QueryPerformanceCounter
    bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override;
    // SpinDelay: sleeps through all but the last few milliseconds, then reads
    // timeGetTime in a loop until `ms` have passed, so the wait is exact to
    // the millisecond (at most 1 ms more) instead of rounded up to the
    // scheduler's tick.
    bool PreciseSleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override;
    void RaiseTimerResolution() override;   // timeBeginPeriod(1)
    void RestoreTimerResolution() override;  // timeEndPeriod(1)

private:
    std::int64_t m_countsPerSecond;
};

}  // namespace updater::win32
