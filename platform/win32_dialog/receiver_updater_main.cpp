// The receiver's dialog program on Windows. Only it needs the multimedia
// timer (its monitor's sleeps and the bootloader entry's exact waits) and
// XInput (the rumble cue).
#include <windows.h>

#include <string_view>

#include "bootentry/receiver_application_mode.h"
#include "bootentry/system_rumble_port.h"
#include "firmware/packaged_firmware.h"
#include "platform/win32_clock/win32_clock.h"
#include "platform/win32_dialog/run_dialog_program.h"
#include "program_info.h"

static_assert(std::string_view(UPDATER_CAPTION) == updater::kReceiverProfile.caption,
              "the resource script's caption (platform/win32_dialog/CMakeLists.txt) must be the profile's");

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace updater;
    win32::Win32Clock clock;
    ReceiverApplicationMode applicationMode(clock, MakeSystemRumblePort());
    return win32::RunDialogProgram(instance, kReceiverProfile, ReceiverFirmware(), clock, &applicationMode);
}
