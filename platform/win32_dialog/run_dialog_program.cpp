#include "platform/win32_dialog/run_dialog_program.h"

#include <commctrl.h>

#include "device/system_hid_bus.h"
#include "platform/win32_dialog/dialog_handlers.h"
#include "platform/win32_dialog/main_dialog_window.h"

namespace updater::win32 {

int RunDialogProgram(HINSTANCE instance, const DeviceProfile& profile, const FirmwarePackage& package, Clock& clock,
                     ApplicationModeSwitch switchApplicationMode) {
    auto bus = MakeSystemHidBus();
    return RunDialogProgram(instance, profile, package, *bus, clock, std::move(switchApplicationMode));
}

int RunDialogProgram(HINSTANCE instance, const DeviceProfile& profile, const FirmwarePackage& package, HidBus& bus,
                     Clock& clock, ApplicationModeSwitch switchApplicationMode) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    MainDialogWindow window(instance);
    DialogController dialog(profile, package, {bus, clock, window.View(), std::move(switchApplicationMode)});
    ControllerHandlers handlers(dialog);
    window.Run(handlers);
    return 0;
}

}  // namespace updater::win32
