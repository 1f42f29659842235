// The hotplug source on Linux: a libudev monitor of the hidraw subsystem.
// Where a udev daemon runs, it listens to udev's events, which come after
// udev has applied its rules, so a node announced there already has the
// permissions the rules give. Where none runs (a minimal system, the test
// guest), it listens to the kernel's own events; the HID bus then gives a
// refusal for permission on a new node a short grace (permission_grace.h).
#pragma once

#include <memory>
#include <string>

#include "common/clock.h"
#include "device/hotplug_source.h"

namespace updater {

struct UdevHotplugOptions {
    // Its presence tells that a udev daemon runs.
    std::string udevControl = "/run/udev/control";
};

// Which event source a monitor started now would use: "udev" or "kernel".
std::string UdevEventSourceName(const UdevHotplugOptions& options = {});

// `clock` times the coalescing of a burst; it must outlive the source.
std::unique_ptr<HotplugSource> MakeUdevHotplugSource(Clock& clock, UdevHotplugOptions options = {});

}  // namespace updater
