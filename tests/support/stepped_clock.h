// A fake clock for a thread that sleeps until events or time wake it: its
// sleepers wait until the test moves time past their end, or their stop
// signal is requested. The test can wait for a sleep with a given end: the
// sleeper has then acted on everything before it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "common/clock.h"
#include "common/stop_signal.h"

namespace updater::testing {

class SteppedClock final : public Clock {
public:
    std::uint64_t NowMs() override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override {
        std::unique_lock lock(m_mutex);
        const std::uint64_t end = m_now + ms;
        auto entry = m_ends.insert(end);
        m_changed.notify_all();
        while (m_now < end && !(stop && stop->Requested())) m_changed.wait_for(lock, std::chrono::milliseconds(1));
        m_ends.erase(entry);
        m_changed.notify_all();
        return !(stop && stop->Requested());
    }
    void Advance(std::uint64_t ms) {
        std::lock_guard lock(m_mutex);
        m_now += ms;
        m_changed.notify_all();
    }
    // Waits (real time as a watchdog) until someone sleeps until `end`.
    bool WaitForSleepUntil(std::uint64_t end) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ends.count(end) > 0; });
    }
    bool WaitUntilNobodySleeps() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ends.empty(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_now = 1'000'000;
    std::multiset<std::uint64_t> m_ends;
};

}  // namespace updater::testing
