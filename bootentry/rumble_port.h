// Rumble port: an XInput-like view of up to four game controllers, enough
// for the rumble cue. The Windows adapter is XInput itself; on
// Linux it is evdev force feedback (platform/linux_input/).
#pragma once

#include <cstdint>

namespace updater {

inline constexpr int kRumbleSlotCount = 4;  // slots 0 to 3

class RumblePort {
public:
    virtual ~RumblePort() = default;

    // Whether a controller is connected in `slot` (0 to 3).
    virtual bool IsConnected(int slot) = 0;

    // Sets the left (strong, low-frequency) and right (weak, high-frequency)
    // motor speeds of the controller in `slot`; 0 stops a motor. Errors are
    // not reported: the cue ignores them.
    virtual void SetMotors(int slot, std::uint16_t left, std::uint16_t right) = 0;
};

}  // namespace updater
