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
// UPDATER_TEST_EMULATED_DEVICES=N (2 to 9) puts N gamepads on the bus, each
// a release older than the one before; device i's trace goes to
// TRACE_FILE.i for i from 2 (the first's to TRACE_FILE), and HELD_BY_FILE
// holds the first.
// Ends with 3 when a trace could not be written whole.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/system_clock.h"
#include "emulated/emulated_device_count.h"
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
    const std::size_t count = EmulatedDeviceCount();
    // Ids through a handle only, as the system's bus on Windows.
    EmulatedHidBus bus(/*idsAtEnumeration=*/false);
    std::vector<std::shared_ptr<EmulatedDevice>> devices;
    for (std::size_t i = 0; i < count; ++i) {
        EmulatedDeviceConfig config;
        config.identityByte = kGamepadProfile.identityByte;
        config.blockCount = kGamepadProfile.blockCount;
        HoldPackageImage(config, package, (package.fileRelease - 1 - static_cast<std::uint32_t>(i)) & 0xFFFF);
        if (__argc > 2) {
            const auto stallMs = static_cast<std::uint32_t>(std::strtoul(__argv[2], nullptr, 10));
            for (std::uint32_t report = 1; stallMs > 0 && report <= kStalledReports; ++report)
                config.faults.stalls.insert({report, stallMs});
        }
        auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        if (__argc > 1) {
            const std::string path = i == 0 ? std::string(__argv[1]) : std::string(__argv[1]) + "." + std::to_string(i + 1);
            std::string reason;
            if (!device->Trace().OpenFile(path, reason)) return 2;
        }
        bus.AddDevice(device);
        devices.push_back(std::move(device));
    }
    if (__argc > 3) HoldWhileLockFileExists(bus, *devices.front(), __argv[3]);
    const int status = win32::RunDialogProgram(instance, kGamepadProfile, package, bus, clock, {});
    for (const auto& device : devices)
        if (!device->Trace().FileError().empty()) return 3;
    return status;
}
