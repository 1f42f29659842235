/*
 * Supplies the program's rumble port, which on Windows is XInput's.
 */
#include "bootentry/system_rumble_port.h"

#include "platform/win32_xinput/xinput_rumble_port.h"

namespace updater {

std::unique_ptr<RumblePort> MakeSystemRumblePort() { return std::make_unique<win32::XInputRumblePort>(); }

}  // namespace updater
