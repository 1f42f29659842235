// The host's own hotplug source for a program without a window of its own
// (the command line's --wait; the Qt dialogs): udev's or the kernel's
// events on Linux, a message-only window on Windows. Each platform's adapter
// library defines it. `clock` times the coalescing and must outlive it.
#pragma once

#include <memory>

#include "common/clock.h"
#include "device/hotplug_source.h"

namespace updater {

std::unique_ptr<HotplugSource> MakeSystemHotplugSource(Clock& clock);

}  // namespace updater
