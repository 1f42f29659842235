// The rumble port on XInput 9.1.0, slots 0 to 3.
#pragma once

#include "bootentry/rumble_port.h"

namespace updater::win32 {

class XInputRumblePort final : public RumblePort {
public:
    bool IsConnected(int slot) override;  // XInputGetState succeeds
    void SetMotors(int slot, std::uint16_t left, std::uint16_t right) override;  // XInputSetState
};

}  // namespace updater::win32
