// Something for a sleeping thread to do now: one thread sets it, and the
// other's sleep on it (Clock::SleepUntilWoken) ends at once. It stays set
// until reset, so a wake-up that comes before the sleep is not lost.
//
// A clock's sleep is cut short by a stop signal; a wake-up is that cut
// without a stop's strengths or meaning, so it rides on one.
#pragma once

#include <chrono>

#include "common/stop_signal.h"

namespace updater {

class WakeEvent {
public:
    void Set() { m_signal.Request(); }
    void Reset() { m_signal.Reset(); }
    bool IsSet() const { return m_signal.Requested(); }
    // Waits up to `duration`; true when it was set before or during the wait.
    bool WaitFor(std::chrono::milliseconds duration) { return IsSet() || !m_signal.WaitFor(duration); }

private:
    friend class Clock;
    StopSignal m_signal;
};

}  // namespace updater
