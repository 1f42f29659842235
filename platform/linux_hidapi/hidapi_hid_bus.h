// The HID bus on Linux through hidapi's hidraw backend.
#pragma once

#include <memory>

#include "device/hid_bus.h"

namespace updater {

// One enumeration snapshot per scan; ids come from the enumeration, so the
// scan never opens a device that cannot be ours.
std::unique_ptr<HidBus> MakeHidapiHidBus();

}  // namespace updater
