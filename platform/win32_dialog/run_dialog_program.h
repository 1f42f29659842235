// Runs one dialog program on Windows: the dialog's logic (app/) on the
// Win32 services, in a Win32 resource dialog.
#pragma once

#include <windows.h>

#include "app/dialog_controller.h"

namespace updater::win32 {

// On the system's HID devices.
int RunDialogProgram(HINSTANCE instance, const DeviceProfile& profile, const FirmwarePackage& package, Clock& clock,
                     ApplicationModeSwitch* applicationMode);

// On `bus` (and `hotplug`, if any), which outlive the dialog: the same
// window and logic on other devices, such as emulated ones, with no
// permission advice.
int RunDialogProgram(HINSTANCE instance, const DeviceProfile& profile, const FirmwarePackage& package, HidBus& bus,
                     Clock& clock, ApplicationModeSwitch* applicationMode, HotplugSource* hotplug = nullptr,
                     PermissionAdvice permissionAdvice = {});

}  // namespace updater::win32
