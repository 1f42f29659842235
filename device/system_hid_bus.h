// The host's own HID bus; each platform's adapter library defines it.
#pragma once

#include <memory>

#include "device/hid_bus.h"

namespace updater {

std::unique_ptr<HidBus> MakeSystemHidBus();

}  // namespace updater
