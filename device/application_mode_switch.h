// A product whose normal firmware can be asked to restart into its
// bootloader (the receiver). The search policy (update/bootloader_search.h)
// uses this port; bootentry/ implements it for the receiver, so programs of
// a product without that mode link none of it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/stop_signal.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"

namespace updater {

class ApplicationModeSwitch {
public:
    virtual ~ApplicationModeSwitch() = default;

    // The first device running the product's firmware, open (its locks
    // taken), with where it was found in `at`; null when none. With `name`
    // (a node path or a location, device_name.h), only the one it names.
    virtual HidDeviceHandle Find(HidBus& bus, ScanReport* report, HidInterfaceInfo& at,
                                 const std::string& name = {}) = 0;

    // The ids of the product running its firmware.
    virtual HidIdSet ApplicationModeIds() const = 0;

    // Asks `device` into its bootloader, writing the request into `buffer`
    // (the link's output report), and closes it. Returns once the request is
    // sent (true) or `stop` cut it short before it began (false).
    virtual bool Enter(HidDeviceHandle device, std::span<std::uint8_t> buffer, StopSignal* stop) = 0;

    // The request's values are samples, unproven on real devices.
    virtual bool EntryRequestIsSample() const = 0;
};

}  // namespace updater
