// A fake clock for tests with threads: other threads' sleeps block until the
// test thread moves time past their end (or their stop is requested); the
// test thread's own sleeps move time at once. Time bounds are then asserted
// in fake time, and real time serves only as a watchdog.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "common/clock.h"
#include "common/stop_signal.h"

namespace updater::testing {

class ManualClock final : public Clock {
public:
    std::uint64_t NowMs() override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override {
        std::unique_lock lock(m_mutex);
        if (std::this_thread::get_id() == m_driver) {
            m_now += ms;
            m_changed.notify_all();
            return !(stop && stop->Requested());
        }
        const std::uint64_t deadline = m_now + ms;
        ++m_sleeping;
        ++m_sleepsStarted;
        auto entry = m_deadlines.insert(deadline);
        m_changed.notify_all();
        // The stop signal has its own wakeup; poll it at a fine grain.
        while (m_now < deadline && !(stop && stop->Requested()))
            m_changed.wait_for(lock, std::chrono::milliseconds(1));
        m_deadlines.erase(entry);
        --m_sleeping;
        m_changed.notify_all();
        return !(stop && stop->Requested());
    }

    // Moves time on, then waits (in real time, bounded) until the other
    // threads have done what the time allowed: someone is asleep again and
    // no sleep is due.
    bool Step(std::uint64_t ms) {
        std::unique_lock lock(m_mutex);
        m_now += ms;
        m_changed.notify_all();
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return SettledLocked(); });
    }

    // As Step, for a time that may end the other threads instead: the wait
    // also ends once `ended` holds (asked without the clock's lock, as often
    // as a sleeper looks at its stop), since no one will fall asleep again.
    template <class Ended>
    bool Step(std::uint64_t ms, Ended ended) {
        std::unique_lock lock(m_mutex);
        m_now += ms;
        m_changed.notify_all();
        const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!SettledLocked()) {
            lock.unlock();
            const bool over = ended();
            lock.lock();
            if (over) return true;
            if (std::chrono::steady_clock::now() > watchdog) return false;
            m_changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits until another thread is asleep on this clock.
    bool WaitUntilSleeping() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_sleeping > 0; });
    }

    std::uint64_t SleepsStarted() {
        std::lock_guard lock(m_mutex);
        return m_sleepsStarted;
    }

    // Waits until other threads have started `count` sleeps in all.
    bool WaitForSleepsStarted(std::uint64_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_sleepsStarted >= count; });
    }

    // Waits until another thread sleeps until `end`: it has then acted on
    // everything before it.
    bool WaitForSleepUntil(std::uint64_t end) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_deadlines.count(end) > 0; });
    }

    bool WaitUntilNobodySleeps() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_sleeping == 0; });
    }

    // Moves time on without waiting for anyone.
    void Advance(std::uint64_t ms) {
        std::lock_guard lock(m_mutex);
        m_now += ms;
        m_changed.notify_all();
    }

private:
    // Someone is asleep and no sleep is due.
    bool SettledLocked() const { return m_sleeping > 0 && (m_deadlines.empty() || *m_deadlines.begin() > m_now); }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::thread::id m_driver = std::this_thread::get_id();
    std::uint64_t m_now = 1'000'000;
    int m_sleeping = 0;
    std::uint64_t m_sleepsStarted = 0;
    std::multiset<std::uint64_t> m_deadlines;  // of the sleepers
};

}  // namespace updater::testing
