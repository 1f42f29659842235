// A dialog program for the smoke test only: the gamepad's Win32 dialog, as
// the gamepad's program builds it, on an emulated gamepad that waits in its
// bootloader one release below the packaged one. dialog_probe drives it
// from outside its process.
//   dialog_demo [TRACE_FILE [STALL_MS [HELD_BY_FILE]]]
// TRACE_FILE receives the emulated device's wire trace a line at a time, so
// the probe can see which commands went out, and when. STALL_MS slows the
// device before every report, so that the probe acts during an update (0:
// not at all). While HELD_BY_FILE exists, another program holds the
// gamepad's lock, named by the file's line ("PROGRAM PROCESS").
// Ends with 3 when the trace could not be written whole.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/system_clock.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/lock_file_stand_in.h"
#include "firmware/packaged_firmware.h"
#include "platform/win32_dialog/run_dialog_program.h"
#include "program_info.h"

static_assert(std::string_view(UPDATER_CAPTION) == updater::kGamepadProfile.caption,
              "the demo uses the gamepad's resource script with the gamepad's profile");

// Enough for a whole update with the keep-alives and searches before it.
constexpr std::uint32_t kStalledReports = 20000;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace updater;
    SystemClock clock;
    const FirmwarePackage& package = GamepadFirmware();
    EmulatedDeviceConfig config;
    config.identityByte = kGamepadProfile.identityByte;
    config.blockCount = kGamepadProfile.blockCount;
    HoldPackageImage(config, package, (package.fileRelease - 1) & 0xFFFF);
    if (__argc > 2) {
        const auto stallMs = static_cast<std::uint32_t>(std::strtoul(__argv[2], nullptr, 10));
        for (std::uint32_t report = 1; stallMs > 0 && report <= kStalledReports; ++report)
            config.faults.stalls.insert({report, stallMs});
    }
    auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
    if (__argc > 1) {
        std::string reason;
        if (!device->Trace().OpenFile(__argv[1], reason)) return 2;
    }
    // Ids through a handle only, as the system's bus on Windows.
    EmulatedHidBus bus(/*idsAtEnumeration=*/false);
    bus.AddDevice(device);
    if (__argc > 3) HoldWhileLockFileExists(bus, *device, __argv[3]);
    const int status = win32::RunDialogProgram(instance, kGamepadProfile, package, bus, clock, {});
    return device->Trace().FileError().empty() ? status : 3;
}
