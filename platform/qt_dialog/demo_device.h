// The demo's emulated device: it arrives a moment after the dialog starts,
// and after a finished update leaves and comes back, as a real one does.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "emulated/emulated_device.h"

namespace updater::qt {

class DemoDevice {
public:
    DemoDevice(std::shared_ptr<EmulatedDevice> device, int arriveAfterMs, int returnAfterMs);

private:
    std::shared_ptr<EmulatedDevice> m_device;
    QTimer m_watch;
    int m_returnAfterMs;
    int m_goneForMs = 0;
};

}  // namespace updater::qt
