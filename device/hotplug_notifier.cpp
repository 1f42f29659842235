#include "device/hotplug_notifier.h"

#include <utility>

namespace updater {

HotplugNotifier::HotplugNotifier(Clock& clock, std::uint32_t quietMs, std::uint32_t maxDelayMs)
    : m_clock(clock), m_burst(quietMs, maxDelayMs) {}

HotplugNotifier::~HotplugNotifier() { Stop(); }

void HotplugNotifier::Start(std::function<void()> changed) {
    std::lock_guard lock(m_mutex);
    if (m_running || m_thread.joinable()) return;
    m_changed = std::move(changed);
    m_burst.Clear();
    m_running = true;
    m_stopping = false;
    m_thread = std::thread([this] { Run(); });
}

void HotplugNotifier::Raise() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_stopping) return;
        m_burst.Event(m_clock.NowMs());
    }
    m_wake.Set();
}

void HotplugNotifier::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) thread = std::move(m_thread);
    }
    m_wake.Set();
    if (thread.joinable()) thread.join();
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) m_running = false;
}

void HotplugNotifier::Run() {
    for (;;) {
        // Cleared before the state is read: an event raised after this
        // point is either seen below or cuts the coming sleep short.
        m_wake.Reset();
        std::uint32_t sleepMs = kIdleSleepMs;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            const std::uint64_t now = m_clock.NowMs();
            if (!m_burst.TakeDue(now)) {
                if (auto due = m_burst.DueAtMs()) sleepMs = static_cast<std::uint32_t>(*due - now);
            } else {
                sleepMs = 0;
            }
        }
        if (sleepMs == 0) {
            // Stop takes the mutex to set m_stopping; checked above, so a
            // Stop that returned before this point has prevented the call.
            m_changed();
            continue;
        }
        m_clock.SleepUntilWoken(sleepMs, m_wake);
    }
}

}  // namespace updater
