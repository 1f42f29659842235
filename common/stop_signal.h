// A stop request shared between threads. Sleeps wait on it so that a stop
// ends them at once instead of after the full sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace updater {

class StopSignal {
public:
    void Request();
    void Reset();
    bool Requested() const { return m_requested.load(std::memory_order_acquire); }

    // Waits up to `duration`; returns false when the wait was ended by a stop.
    bool WaitFor(std::chrono::milliseconds duration);

private:
    std::atomic<bool> m_requested{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

}  // namespace updater
