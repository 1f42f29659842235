// The receiver running its normal firmware (application mode): recognising
// it, and the request that restarts it into its bootloader. Only the
// receiver's programs use this.
#pragma once

#include <span>
#include <string>

#include "common/clock.h"
#include "common/stop_signal.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"

namespace updater {

class RumblePort;

// Scans for a device whose ids are in AppModeIds. The first one found, open,
// or null when none is present; `at` (if given) receives where it was found.
// With `name` (a node path or a location), only the one it names.
HidDeviceHandle FindApplicationDevice(HidBus& bus, ScanReport* report = nullptr, HidInterfaceInfo* at = nullptr,
                                      const std::string& name = {});

// Plays the rumble cue on `rumble` (if any), then sends the entry request
// (five indexed string requests with the configured index and lengths, each
// into the first bytes of `buffer`, 10 ms apart) and closes the device. A
// stop requested before the request begins leaves the receiver alone: it
// would stay in its bootloader with nobody to update it. Once begun, the
// request is sent whole, as the firmware expects it. Whether it went out.
bool EnterBootloader(HidDeviceHandle appDevice, std::span<std::uint8_t> buffer, RumblePort* rumble, Clock& clock,
                     StopSignal* stop = nullptr);

}  // namespace updater
