// Clock port: monotonic milliseconds and a sleep that a stop request (or a
// wake-up) cuts short. Tests substitute a fake clock so that time limits are
// checked in fake time.
#pragma once

#include <cstdint>

#include "common/wake_event.h"

namespace updater {

class Clock {
public:
    virtual ~Clock() = default;

    virtual std::uint64_t NowMs() = 0;

    // Sleeps `ms` milliseconds. Returns false when `stop` (if given) was
    // requested before or during the sleep, which then ends early.
    virtual bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) = 0;

    // Sleeps `ms` milliseconds, or less when `wake` is set before or during
    // the sleep. True when it was woken.
    bool SleepUntilWoken(std::uint32_t ms, WakeEvent& wake) { return !SleepFor(ms, &wake.m_signal); }

    // A SpinDelay wait: lasts `ms` milliseconds exactly, not
    // rounded up to the scheduler's tick. Returns false when `stop` (if
    // given) was requested before or during it, which then ends early.
    // Clocks without a finer sleep fall back to SleepFor.
    virtual bool PreciseSleepFor(std::uint32_t ms, StopSignal* stop = nullptr) {
        return SleepFor(ms, stop);
    }

    // Where the platform can, raise the scheduler's timer resolution to 1 ms
    // for the sleeps in between, so they last what they say.
    virtual void RaiseTimerResolution() {}
    virtual void RestoreTimerResolution() {}
};

}  // namespace updater
