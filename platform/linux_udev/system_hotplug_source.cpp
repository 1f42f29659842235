/*
 * Selects the udev source for Linux and passes the clock on.
 */
#include "device/system_hotplug_source.h"

#include "platform/linux_udev/udev_hotplug_source.h"

namespace updater {

std::unique_ptr<HotplugSource> MakeSystemHotplugSource(Clock& clock) { return MakeUdevHotplugSource(clock); }

}  // namespace updater
