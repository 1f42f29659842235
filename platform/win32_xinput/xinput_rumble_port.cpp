/*
 * Passes each request straight to XInput by slot and keeps no state between calls.
 */
#include "platform/win32_xinput/xinput_rumble_port.h"

#include <windows.h>
#include <xinput.h>

namespace updater::win32 {

bool XInputRumblePort::IsConnected(int slot) {
    XINPUT_STATE state{};
    return XInputGetState(static_cast<DWORD>(slot), &state) == ERROR_SUCCESS;
}

void XInputRumblePort::SetMotors(int slot, std::uint16_t left, std::uint16_t right) {
    // The left motor comes first in XINPUT_VIBRATION; 0 is off, 65535 full speed.
    XINPUT_VIBRATION vibration{left, right};
    XInputSetState(static_cast<DWORD>(slot), &vibration);
}

}  // namespace updater::win32
