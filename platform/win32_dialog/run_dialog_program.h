// Runs one dialog program on Windows: the dialog's logic (app/) on the
// Win32 services, in a Win32 resource dialog.
#pragma once

#include <windows.h>

#include "app/dialog_controller.h"

namespace updater::win32 {

int RunDialogProgram(HINSTANCE instance, const DeviceProfile& profile, const FirmwarePackage& package, Clock& clock,
                     ApplicationModeSwitch switchApplicationMode);

}  // namespace updater::win32
