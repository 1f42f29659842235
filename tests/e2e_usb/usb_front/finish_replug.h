// A user who plugs the device in again after each update: once the device
// has left its bootloader on the finish command, it comes back in its
// bootloader at the same port a set time later. One boot can then run
// several updates of one device one after another.
#pragma once

#include <cstdint>
#include <optional>

#include "common/clock.h"
#include "emulated/emulated_device.h"

namespace updater::e2e {

class FinishReplug {
public:
    FinishReplug(EmulatedDevice& device, Clock& clock, std::uint32_t afterMs);

    // Plugs the device in again once it has been away long enough; called
    // whenever the transport looks at the device.
    void Follow();

private:
    EmulatedDevice& m_device;
    Clock& m_clock;
    const std::uint32_t m_afterMs;
    std::optional<std::uint64_t> m_leftAtMs;
};

}  // namespace updater::e2e
