// Clock port: monotonic milliseconds and a sleep that a stop request cuts
// short. Tests substitute a fake clock so that time limits are checked in
// fake time.
#pragma once

#include <cstdint>

namespace updater {

class StopSignal;

class Clock {
public:
    virtual ~Clock() = default;

    virtual std::uint64_t NowMs() = 0;

    // Sleeps `ms` milliseconds. Returns false when `stop` (if given) was
    // requested before or during the sleep, which then ends early.
    virtual bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) = 0;

    // Where the platform can, raise the scheduler's timer resolution to 1 ms
    // for the sleeps in between, so they last what they say.
    virtual void RaiseTimerResolution() {}
    virtual void RestoreTimerResolution() {}
};

}  // namespace updater
