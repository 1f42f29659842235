// The dialog program of one profile (UPDATER_PROFILE) on Windows: the
// dialog's logic (app/) on the Win32 services, in a Win32 resource dialog.
#include <windows.h>
#include <commctrl.h>

#include <string_view>
#include <type_traits>

#include "app/update_firmware_dlg.h"
#include "cli/system_hid_bus.h"
#include "cli/system_rumble_port.h"
#include "common/system_clock.h"
#include "firmware/selected_profile.h"
#include "platform/win32_clock/win32_clock.h"
#include "platform/win32_dialog/dialog_handlers.h"
#include "platform/win32_dialog/main_dialog_window.h"
#include "program_info.h"

namespace updater {
namespace {

using Profile = SelectedProfile;
static_assert(std::string_view(UPDATER_CAPTION) == Profile::kCaption,
              "the resource script's caption (platform/win32_dialog/CMakeLists.txt) must be the profile's");

// Only the receiver's program needs the multimedia timer (its monitor's
// sleeps and the bootloader entry's exact waits) and XInput (the rumble cue).
using ProgramClock = std::conditional_t<Profile::kRaiseTimerResolution, win32::Win32Clock, SystemClock>;

int RunProgram(HINSTANCE instance) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    win32::MainDialogWindow window(instance);
    auto bus = MakeSystemHidBus();
    ProgramClock clock;
    std::unique_ptr<RumblePort> rumble;
    if constexpr (Profile::kSwitchApplicationMode) rumble = MakeSystemRumblePort();
    CUpdateFirmwareDlg<Profile> dialog({*bus, clock, window.View(), rumble.get()});
    win32::HandlersOf handlers(dialog);
    window.Run(handlers);
    return 0;
}

}  // namespace
}  // namespace updater

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return updater::RunProgram(instance); }
