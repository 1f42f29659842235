#include "platform/win32_dialog/run_dialog_program.h"

#include <commctrl.h>

#include "device/permission_advice.h"
#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "platform/win32_dialog/main_dialog_window.h"

namespace updater::win32 {

int RunDialogProgram(HINSTANCE instance, const DeviceProfile& profile, const FirmwarePackage& package, Clock& clock,
                     ApplicationModeSwitch* applicationMode) {
    auto bus = MakeSystemHidBus();
    // Device notifications on a message-only window of its own thread.
    auto hotplug = MakeSystemHotplugSource(clock);
    return RunDialogProgram(instance, profile, package, *bus, clock, applicationMode, hotplug.get(),
                            SystemPermissionAdvice);
}

int RunDialogProgram(HINSTANCE instance, const DeviceProfile& profile, const FirmwarePackage& package, HidBus& bus,
                     Clock& clock, ApplicationModeSwitch* applicationMode, HotplugSource* hotplug,
                     PermissionAdvice permissionAdvice) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    MainDialogWindow window(instance);
    DialogController dialog(profile, package,
                            {bus, clock, window.View(), applicationMode, hotplug, std::move(permissionAdvice)});
    window.Run(dialog);
    return 0;
}

}  // namespace updater::win32
