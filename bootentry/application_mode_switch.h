// The receiver's switch from application mode as the dialog's monitor runs
// it: find a receiver running its firmware, then cue and ask it into its
// bootloader.
#pragma once

#include <functional>
#include <span>

#include "bootentry/rumble_port.h"
#include "common/clock.h"
#include "common/stop_signal.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"

namespace updater {

using SwitchFunction =
    std::function<void(HidBus& bus, std::span<std::uint8_t> buffer, StopSignal& stop, ScanReport* report)>;

// With `mayChangeRealDevices` false (a build with sample firmware), a real
// receiver is left running its firmware: in its bootloader it could only be
// refused. The built-in emulated receiver is switched all the same.
SwitchFunction MakeApplicationModeSwitch(RumblePort* rumble, Clock& clock, bool mayChangeRealDevices);

}  // namespace updater
