#include "tests/e2e_usb/usb_front/finish_replug.h"

namespace updater::e2e {

FinishReplug::FinishReplug(EmulatedDevice& device, Clock& clock, std::uint32_t afterMs)
    : m_device(device), m_clock(clock), m_afterMs(afterMs) {}

void FinishReplug::Follow() {
    // Only a device that finished: one pulled out by a fault stays out.
    if (m_device.Present() || !m_device.Finished()) {
        m_leftAtMs.reset();
        return;
    }
    const std::uint64_t now = m_clock.NowMs();
    if (!m_leftAtMs) m_leftAtMs = now;
    if (now - *m_leftAtMs < m_afterMs) return;
    m_leftAtMs.reset();
    m_device.Plug();
}

}  // namespace updater::e2e
