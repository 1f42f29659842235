// A dialog program on Windows, built once per product (program_product.h
// names it). A product whose monitor raises the timer resolution runs on the
// multimedia timer (its sleeps and the bootloader entry's exact waits); only
// one that switches from its application mode carries the bootloader entry
// and XInput's rumble cue.
#include <windows.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "bootentry/application_mode_switch.h"
#include "bootentry/system_rumble_port.h"
#include "common/system_clock.h"
#include "platform/win32_clock/win32_clock.h"
#include "platform/win32_dialog/run_dialog_program.h"
#include "program_product.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace updater;
    using ProgramClock = std::conditional_t<kProgramProfile.raisesTimerResolution, win32::Win32Clock, SystemClock>;
    ProgramClock clock;
    const FirmwarePackage& package = ProgramFirmware();
    std::unique_ptr<RumblePort> rumble;
    ApplicationModeSwitch switchApplicationMode;
    if constexpr (kProgramProfile.switchesApplicationMode) {
        rumble = MakeSystemRumblePort();
        switchApplicationMode = MakeApplicationModeSwitch(rumble.get(), clock, package.MayChange(false));
    }
    return win32::RunDialogProgram(instance, kProgramProfile, package, clock, std::move(switchApplicationMode));
}
