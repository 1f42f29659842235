// The command-line front end, on the update engine. Each *_updater_cli
// program runs it with its own profile and firmware package.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "cli/cli_options.h"
#include "cli/json_output.h"
#include "common/stop_signal.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"

namespace updater::cli {

// The receiver's application mode, given by its program (the gamepad's has
// none and links none of it).
struct ApplicationMode {
    // The first device running the receiver's firmware, open; null when none.
    std::function<HidDeviceHandle(HidBus& bus, ScanReport* report)> find;
    // The rumble cue (none on the emulated device) and the entry request,
    // into `buffer`; the device is closed afterwards.
    std::function<void(HidDeviceHandle device, std::span<std::uint8_t> buffer, bool emulated, StopSignal* stop)>
        enter;
    HidIdSet applicationModeIds;
    // The entry request's values are samples, unproven on real receivers.
    bool entryRequestIsSample = false;
};

struct Product {
    const DeviceProfile& profile;
    const FirmwarePackage& package;
    const ApplicationMode* applicationMode = nullptr;
};

// How long the receiver's bootloader may take to appear after the entry
// request, unless --wait gives longer.
inline constexpr double kBootloaderAppearSeconds = 10;

int RunUpdaterCli(const ProgramInfo& program, const Product& product, int argc, char** argv);

}  // namespace updater::cli
