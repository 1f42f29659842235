// A clock for long runs in fake time with several threads: time stands still
// while any of its threads works, and jumps to the earliest end of a sleep
// once all of them sleep. A week of a monitor's timers then takes as long
// as the work done in it, and every thread sees the others' work in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "common/clock.h"
#include "common/stop_signal.h"

namespace updater::bench {

class VirtualClock final : public Clock {
public:
    // `threads`: how many threads sleep on it once all have started.
    explicit VirtualClock(int threads) : m_threads(threads) {}

    std::uint64_t NowMs() override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override {
        std::unique_lock lock(m_mutex);
        if (stop && stop->Requested()) return false;
        const std::uint64_t deadline = m_now + ms;
        auto sleeper = m_sleepers.emplace(deadline, stop);
        // A thread goes to sleep after its requests: the others look at their stops now.
        m_changed.notify_all();
        while (m_now < deadline && !(stop && stop->Requested())) {
            AdvanceIfAllAsleepLocked();
            if (m_now >= deadline) break;
            // Stop signals have their own wakeup, which this wait cannot
            // hear: a request from a thread outside the clock is polled.
            m_changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        m_sleepers.erase(sleeper);
        return !(stop && stop->Requested());
    }

private:
    void AdvanceIfAllAsleepLocked() {
        if (static_cast<int>(m_sleepers.size()) < m_threads) return;
        for (const auto& [deadline, stop] : m_sleepers)
            if (stop && stop->Requested()) return;  // that one wakes first
        const std::uint64_t earliest = m_sleepers.begin()->first;
        if (earliest <= m_now) return;
        m_now = earliest;
        m_changed.notify_all();
    }

    const int m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_now = 1'000'000;
    std::multimap<std::uint64_t, StopSignal*> m_sleepers;
};

}  // namespace updater::bench
