// A dialog program on Windows, built once per product (program_product.h
// names it). A product whose monitor raises the timer resolution runs on the
// multimedia timer (its sleeps and the bootloader entry's exact waits); only
// one that switches from its application mode carries the bootloader entry
// and XInput's rumble cue.
#include <windows.h>

#include <type_traits>
#include <utility>

#include "bootentry/system_application_mode_switch.h"
#include "common/system_clock.h"
#include "platform/win32_clock/win32_clock.h"
#include "platform/win32_dialog/run_dialog_program.h"
#include "program_product.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace updater;
    using ProgramClock = std::conditional_t<kProgramProfile.raisesTimerResolution, win32::Win32Clock, SystemClock>;
    ProgramClock clock;
    const FirmwarePackage& package = ProgramFirmware();
    ApplicationModeSwitch switchApplicationMode;
    if constexpr (kProgramProfile.switchesApplicationMode)
        switchApplicationMode = MakeSystemApplicationModeSwitch(clock, package.MayChange(false));
    return win32::RunDialogProgram(instance, kProgramProfile, package, clock, std::move(switchApplicationMode));
}
