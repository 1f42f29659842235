#include "platform/win32_dialog/run_dialog_program.h"

#include <commctrl.h>

#include <filesystem>
#include <string>

#include "common/keep_awake.h"
#include "common/path_text.h"
#include "device/permission_advice.h"
#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "history/history_file.h"
#include "history/process_history_file.h"
#include "platform/win32_dialog/main_dialog_window.h"

namespace updater::win32 {

namespace {

// The program's file name without ".exe", as the history names the program.
std::string ProgramName() {
    std::wstring file(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (length == 0) return "";
        // A path that does not fit gives back the whole buffer size: 259 characters fit in 260,
        // while a longer path returns 260 and is asked for again with 520.
        if (length < file.size()) {
            file.resize(length);
            break;
        }
        file.resize(file.size() * 2);
    }
    return PathText(std::filesystem::path(file).stem());
}

}  // namespace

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

    // Where the command-line programs write theirs.
    auto historyFile = ProcessHistoryFile(ProcessEnvironment());
    DialogHistory history{historyFile ? &*historyFile : nullptr, ProgramName(), UPDATER_VERSION};
    MainDialogWindow window(instance);
    // Emulated devices too: the demo rehearses a real update.
    const auto keepAwake = MakeSystemKeepAwake(ProgramName(), KeepAwakeReason(profile.name));
    DialogController dialog(
        profile, package,
        {bus, clock, window.View(), applicationMode, hotplug, std::move(permissionAdvice), std::move(history),
         keepAwake.get()});
    window.Run(dialog);
    return 0;
}

}  // namespace updater::win32
