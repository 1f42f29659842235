// The HID bus on Linux through hidraw: the nodes found from sysfs, each
// opened and spoken to on its own descriptor (HidrawDevice).
#pragma once

#include <string>
#include <vector>

#include "device/snapshot_hid_bus.h"

namespace updater {

// One snapshot per scan, from the HID bus's device names under `sysfsRoot`
// ("/sys"; another root for tests): ids come from the names, so the scan
// never opens a device that cannot be ours. MakeSystemHidBus makes the one
// on /sys.
class HidrawHidBus final : public SnapshotHidBus {
public:
    explicit HidrawHidBus(std::string sysfsRoot) : m_sysfsRoot(std::move(sysfsRoot)) {}

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override;

private:
    std::vector<HidInterfaceInfo> Enumerate(std::span<const HidIds> only) override;

    const std::string m_sysfsRoot;
};

}  // namespace updater
