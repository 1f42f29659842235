#include "common/stop_signal.h"

namespace updater {

void StopSignal::Request() {
    {
        std::lock_guard lock(m_mutex);
        m_requested.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

void StopSignal::Reset() {
    std::lock_guard lock(m_mutex);
    m_requested.store(false, std::memory_order_release);
}

bool StopSignal::WaitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return Requested(); });
}

}  // namespace updater
