// A failed call on a hidraw node as a device error or an open error: the
// kind from errno and from whether the node is still there, with the
// system's code and its text.
#pragma once

#include <cstddef>

#include "common/device_error.h"
#include "device/hid_bus.h"

namespace updater {

// `errnoCode`: what the failed call left in errno, read right after it.
// `nodePresent`: the device node still exists; a vanished node means the
// device was removed, whatever errno said.
DeviceError HidrawError(int errnoCode, bool nodePresent);

// Nothing arrived in time (no system code: the call did not fail).
DeviceError HidrawTimeout(bool nodePresent);

// A write that took only part of the report.
DeviceError HidrawShortWrite(std::size_t written, std::size_t size, bool nodePresent);

// Why open() refused a node.
OpenError HidrawOpenError(int errnoCode);

}  // namespace updater
