// The name a device is shown and recorded by, and the names it answers to.
// Where it is plugged in lasts across a replug into the same port and the
// receiver's restart into its bootloader; its node path does not. So the
// location names a device wherever it is known, the node path elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "device/hid_bus.h"

namespace updater {

// The location when known ("usb:1-2.3"), else the node path.
std::string DeviceName(const HidInterfaceInfo& info);
std::string DeviceName(std::string_view path, std::string_view location);

// Whether `name` is written as a location ("usb:...") rather than a path.
bool IsLocationName(std::string_view name);

// Whether `name` (a node path or a location, as the user gives either)
// names the interface `info`.
bool NamesDevice(std::string_view name, const HidInterfaceInfo& info);

}  // namespace updater
