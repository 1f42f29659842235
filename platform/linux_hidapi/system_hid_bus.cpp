/*
 * Selects the hidapi bus, with its default sysfs root, for Linux.
 */
#include "device/system_hid_bus.h"

#include "platform/linux_hidapi/hidapi_hid_bus.h"

namespace updater {

std::unique_ptr<HidBus> MakeSystemHidBus() { return MakeHidapiHidBus(); }

}  // namespace updater
