/*
 * Builds the switch on a plain pointer to the host's rumble port, then wraps it in a function that
 * owns the port.
 */
#include "bootentry/system_application_mode_switch.h"

#include <memory>
#include <utility>

#include "bootentry/system_rumble_port.h"

namespace updater {

SwitchFunction MakeSystemApplicationModeSwitch(Clock& clock, bool mayChangeRealDevices) {
    std::shared_ptr<RumblePort> rumble = MakeSystemRumblePort();
    SwitchFunction switchMode = MakeApplicationModeSwitch(rumble.get(), clock, mayChangeRealDevices);
    // The captured shared_ptr keeps that pointer valid; it is shared, not unique, because
    // std::function needs a copyable callable.
    return [rumble, switchMode = std::move(switchMode)](HidBus& bus, std::span<std::uint8_t> buffer, StopSignal& stop,
                                                        ScanReport* report) { switchMode(bus, buffer, stop, report); };
}

}  // namespace updater
