/*
 * Shares a stop level between threads: Request raises it and wakes the sleepers, and WaitFor
 * blocks until the level is nonzero or time runs out.
 */
#include "common/stop_signal.h"

#include <thread>

namespace updater {

void StopSignal::Request(StopStrength strength) {
    {
        // The level changes under the waiters' mutex, so a request cannot slip between a waiter's
        // check and its blocking and be missed.
        std::lock_guard lock(m_mutex);
        int level = m_level.load(std::memory_order_relaxed);
        const int wanted = static_cast<int>(strength);
        if (wanted > level) m_level.store(wanted, std::memory_order_release);
    }
    m_wake.notify_all();
}

void StopSignal::Reset() {
    std::lock_guard lock(m_mutex);
    m_level.store(0, std::memory_order_release);
}

bool StopSignal::WaitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return Requested(); });
}

bool SleepUnlessStopped(std::chrono::milliseconds duration, StopSignal* stop) {
    if (stop == nullptr) {
        std::this_thread::sleep_for(duration);
        return true;
    }
    if (stop->Requested()) return false;
    return stop->WaitFor(duration);
}

}  // namespace updater
