// The HID bus on Linux through hidapi's hidraw backend.
#pragma once

#include <memory>
#include <string>

#include "device/hid_bus.h"

namespace updater {

// One enumeration snapshot per scan; ids come from the enumeration, so the
// scan never opens a device that cannot be ours. A scan limited to some ids
// finds them from the HID bus's device names under `sysfsRoot` (another
// root for tests); an unlimited one (`list --all`) asks hidapi for every
// interface.
std::unique_ptr<HidBus> MakeHidapiHidBus(std::string sysfsRoot = "/sys");

}  // namespace updater
