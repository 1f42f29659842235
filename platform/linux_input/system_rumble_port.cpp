/*
 * Selects the evdev port, on /dev/input, for Linux.
 */
#include "bootentry/system_rumble_port.h"

#include "platform/linux_input/evdev_rumble_port.h"

namespace updater {

std::unique_ptr<RumblePort> MakeSystemRumblePort() { return std::make_unique<EvdevRumblePort>(); }

}  // namespace updater
