// A dialog program on Windows, built once per product (program_product.h
// names it). A product whose monitor raises the timer resolution runs on the
// multimedia timer (its sleeps and the bootloader entry's exact waits); only
// one that switches from its application mode carries the bootloader entry
// and XInput's rumble cue.
#include <windows.h>

#include <memory>
#include <type_traits>

#include "bootentry/receiver_application_mode.h"
#include "bootentry/system_rumble_port.h"
#include "common/system_clock.h"
#include "platform/win32_clock/win32_clock.h"
#include "platform/win32_dialog/run_dialog_program.h"
#include "program_product.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace updater;
    using ProgramClock = std::conditional_t<kProgramProfile.raisesTimerResolution, win32::Win32Clock, SystemClock>;
    ProgramClock clock;
    std::unique_ptr<ApplicationModeSwitch> applicationMode;
    if constexpr (kProgramProfile.switchesApplicationMode)
        applicationMode = std::make_unique<ReceiverApplicationMode>(clock, MakeSystemRumblePort());
    return win32::RunDialogProgram(instance, kProgramProfile, ProgramFirmware(), clock, applicationMode.get());
}
