// The gamepad's dialog program on Windows.
#include <windows.h>

#include <string_view>

#include "common/system_clock.h"
#include "firmware/packaged_firmware.h"
#include "platform/win32_dialog/run_dialog_program.h"
#include "program_info.h"

static_assert(std::string_view(UPDATER_CAPTION) == updater::kGamepadProfile.caption,
              "the resource script's caption (platform/win32_dialog/CMakeLists.txt) must be the profile's");

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace updater;
    SystemClock clock;
    // The empty last argument is a null application mode switch. The call returns only after the
    // dialog has gone, so the clock on this stack outlives its use there.
    return win32::RunDialogProgram(instance, kGamepadProfile, GamepadFirmware(), clock, {});
}
