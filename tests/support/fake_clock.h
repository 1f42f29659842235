// A clock whose time moves only when someone sleeps on it: sleeps return at
// once and advance the time, so time limits are checked in fake time.
#pragma once

#include <atomic>
#include <thread>

#include "common/clock.h"
#include "common/stop_signal.h"

namespace updater::testing {

class FakeClock final : public Clock {
public:
    std::uint64_t NowMs() override { return m_now.load(); }

    bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override {
        if (stop && stop->Requested()) return false;
        m_now += ms;
        std::this_thread::yield();
        return !(stop && stop->Requested());
    }

    // Moves time like SleepFor, and counts the precise waits.
    bool PreciseSleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override {
        ++m_preciseSleeps;
        return SleepFor(ms, stop);
    }
    std::uint64_t PreciseSleeps() const { return m_preciseSleeps.load(); }

    void Advance(std::uint64_t ms) { m_now += ms; }

private:
    std::atomic<std::uint64_t> m_now{1'000'000};
    std::atomic<std::uint64_t> m_preciseSleeps{0};
};

}  // namespace updater::testing
