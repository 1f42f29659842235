// The common half of every hotplug adapter: takes raw events from any
// thread (Raise) and calls `changed` once per burst on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "common/clock.h"
#include "common/event_burst.h"
#include "common/wake_event.h"

namespace updater {

// The quiet window. One USB HID arrival brings several events: one per
// interface (per top-level collection on Windows), and on Linux the HID
// device's, then its node's. They follow each other within a few
// milliseconds, as the system binds the interfaces one after another. 20 ms
// covers that with room to spare and keeps most of a 100 ms arrival budget
// for what follows: the kernel's 50 ms wait in the first open of a HID
// interface, and the identification.
inline constexpr std::uint32_t kHotplugQuietMs = 20;
// A stream of events that never goes quiet (a device that keeps
// reconnecting) still wakes a search this long after it began.
inline constexpr std::uint32_t kHotplugMaxDelayMs = 100;

class HotplugNotifier {
public:
    explicit HotplugNotifier(Clock& clock, std::uint32_t quietMs = kHotplugQuietMs,
                             std::uint32_t maxDelayMs = kHotplugMaxDelayMs);
    ~HotplugNotifier();
    HotplugNotifier(const HotplugNotifier&) = delete;
    HotplugNotifier& operator=(const HotplugNotifier&) = delete;

    // Starts the thread that calls `changed`. A second Start before Stop
    // does nothing.
    void Start(std::function<void()> changed);
    // One raw event, from any thread; ignored while not started.
    void Raise();
    // No call of `changed` starts after it returns; one under way has ended
    // (unless Stop is called from within `changed`, which then ends its own
    // thread's work only). Safe to call twice.
    void Stop();

    // How long the thread sleeps between events when none is pending: it
    // is woken by the next event, so this only bounds an idle sleep.
    static constexpr std::uint32_t kIdleSleepMs = 60'000;

private:
    void Run();

    Clock& m_clock;
    std::mutex m_mutex;
    EventBurst m_burst;
    std::function<void()> m_changed;
    bool m_running = false;
    bool m_stopping = false;
    WakeEvent m_wake;  // cuts the thread's sleep short: a new event, or Stop
    std::thread m_thread;
};

}  // namespace updater
