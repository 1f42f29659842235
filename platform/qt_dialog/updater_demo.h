// The demo programs: the dialog with the built-in emulated device.
#pragma once

#include <functional>
#include <memory>

#include "common/clock.h"
#include "device/application_mode_switch.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"

namespace updater::qt {

// The receiver's demo brings its switch out of application mode; the
// gamepad's has none and links none of it.
using MakeDemoSwitch = std::function<std::unique_ptr<ApplicationModeSwitch>(Clock& clock)>;

int RunDemo(const DeviceProfile& profile, const FirmwarePackage& package, const MakeDemoSwitch& makeSwitch, int argc,
            char** argv);

}  // namespace updater::qt
