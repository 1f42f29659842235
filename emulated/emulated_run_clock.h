// The clock of a run on emulated devices: the host's time, plus every wait
// that skipped ahead. The devices read it, and what paces them (a stall, a
// read's time limit) still passes in real time, so a signal can land in it.
// A wait that only an emulated device can end, the wait for its bootloader,
// sleeps on Skipping() instead: its sleeps take no real time and move this
// time on, so the device's restart comes as it would, at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/clock.h"
#include "common/stop_signal.h"

namespace updater {

class EmulatedRunClock final : public Clock {
public:
    explicit EmulatedRunClock(Clock& host) : m_host(host), m_skipping(*this) {}
    EmulatedRunClock(const EmulatedRunClock&) = delete;
    EmulatedRunClock& operator=(const EmulatedRunClock&) = delete;

    std::uint64_t NowMs() override { return m_host.NowMs() + m_skipped.load(); }
    bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override { return m_host.SleepFor(ms, stop); }
    bool PreciseSleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override {
        return m_host.PreciseSleepFor(ms, stop);
    }
    void RaiseTimerResolution() override { m_host.RaiseTimerResolution(); }
    void RestoreTimerResolution() override { m_host.RestoreTimerResolution(); }

    // The same time, whose sleeps skip ahead: one that a stop (or a wake-up)
    // would cut short ends at once instead.
    Clock& Skipping() { return m_skipping; }

private:
    class SkippingClock final : public Clock {
    public:
        explicit SkippingClock(EmulatedRunClock& time) : m_time(time) {}
        std::uint64_t NowMs() override { return m_time.NowMs(); }
        bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override {
            if (stop && stop->Requested()) return false;
            m_time.m_skipped.fetch_add(ms);
            return true;
        }

    private:
        EmulatedRunClock& m_time;
    };

    Clock& m_host;
    std::atomic<std::uint64_t> m_skipped{0};
    SkippingClock m_skipping;
};

}  // namespace updater
