// The HID bus on Linux through hidraw: the nodes found from sysfs, each
// locked, opened and spoken to on its own descriptor (HidrawDevice).
#pragma once

#include <string>
#include <vector>

#include "device/snapshot_hid_bus.h"
#include "platform/linux_hidraw/place_lock.h"

namespace updater {

// One snapshot per scan, from the HID bus's device names under `sysfsRoot`
// ("/sys"; another root for tests): ids come from the names and the USB
// location from the devices' links, so the scan never opens a device that
// cannot be ours.
// MakeSystemHidBus makes the one on /sys and /proc.
//
// A device is locked before anything is sent to it: its place (the hub
// port's directory under `sysfsRoot`), then its node, both with flock. The
// holder of a lock another program has is looked up under `procRoot`.
class HidrawHidBus final : public SnapshotHidBus {
public:
    explicit HidrawHidBus(std::string sysfsRoot, std::string procRoot = "/proc")
        : m_sysfsRoot(std::move(sysfsRoot)), m_procRoot(std::move(procRoot)) {}

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override;
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override;

private:
    std::vector<HidInterfaceInfo> Enumerate(std::span<const HidIds> only) override;
    // A share of this process's lock on `info`'s place; an empty hold where
    // the place is unknown.
    bool HoldPlace(const HidInterfaceInfo& info, PlaceHold& hold, OpenError& error);

    const std::string m_sysfsRoot;
    const std::string m_procRoot;
};

}  // namespace updater
