/*
 * Plays an emulated device's comings and goings on timers of the UI thread: one shot for the first
 * arrival, then a repeating check that plugs it in again.
 */
#include "platform/qt_dialog/demo_device.h"

namespace updater::qt {

namespace {
constexpr int kWatchIntervalMs = 100;
}

DemoDevice::DemoDevice(std::shared_ptr<EmulatedDevice> device, int arriveAfterMs, int returnAfterMs)
    : m_device(std::move(device)), m_returnAfterMs(returnAfterMs) {
    m_device->Unplug();
    // The lambda shares ownership, so the device outlives a late shot.
    QTimer::singleShot(arriveAfterMs, [device = m_device] { device->Plug(); });
    m_watch.setInterval(kWatchIntervalMs);
    QObject::connect(&m_watch, &QTimer::timeout, [this] {
        if (m_device->Present() || !m_device->Finished()) {
            m_goneForMs = 0;
            return;
        }
        // Counted in whole ticks: a return delay of 250 ms plugs the device in at 300.
        m_goneForMs += kWatchIntervalMs;
        if (m_goneForMs >= m_returnAfterMs) m_device->Plug();
    });
    m_watch.start();
}

}  // namespace updater::qt
