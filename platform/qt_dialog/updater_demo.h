// The demo programs: the dialog with the built-in emulated device.
#pragma once

#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"

namespace updater::qt {

int RunDemo(const DeviceProfile& profile, const FirmwarePackage& package, int argc, char** argv);

}  // namespace updater::qt
