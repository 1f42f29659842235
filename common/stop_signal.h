// A stop request shared between threads. Sleeps wait on it so that a stop
// ends them at once instead of after the full sleep.
//
// A stop has a strength. "Finish first" (closing the window, a first Ctrl-C)
// ends waits, searches and the rumble cue, but lets a flash update that has
// begun run to its end: cutting it between blocks would leave the device
// half-written. "Now" also stops an update before its next report.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace updater {

enum class StopStrength { kFinishFirst = 1, kNow = 2 };

class StopSignal {
public:
    // A request never weakens an earlier, stronger one.
    void Request(StopStrength strength = StopStrength::kNow);
    void Reset();
    // Any request, of either strength.
    bool Requested() const { return m_level.load(std::memory_order_acquire) != 0; }
    bool RequestedNow() const {
        return m_level.load(std::memory_order_acquire) >= static_cast<int>(StopStrength::kNow);
    }

    // Waits up to `duration`; returns false when the wait was ended by a stop.
    bool WaitFor(std::chrono::milliseconds duration);

private:
    std::atomic<int> m_level{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// Sleeps `duration`; with a `stop`, a request ends the sleep at once. False
// when it was requested before or during the sleep.
bool SleepUnlessStopped(std::chrono::milliseconds duration, StopSignal* stop);

}  // namespace updater
