// What one *_updater_cli program is: its product's profile and package, and
// for the receiver, its switch out of application mode. Everything else
// about the program (its name, the fault limits) follows from these.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "device/application_mode_switch.h"
#include "emulated/emulated_device.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"

namespace updater::cli {

// The switch for a run on the system's devices (`emulated` false) or on the
// built-in emulated one, which has no controller to rumble.
using MakeApplicationModeSwitch =
    std::function<std::unique_ptr<ApplicationModeSwitch>(Clock& clock, bool emulated)>;

// What a build of the program for the tests may change about a run on
// emulated devices (tests/support/cli_test_seam.h sets it); the shipped
// programs leave it as it is.
struct EmulatedBusSeam {
    // Devices on the bus, plugged in at usb:0-1, usb:0-2, ... (at nodes
    // emulated:0, emulated:1, ...); the i-th holds the release i below the
    // first's.
    std::size_t devices = 1;
    // Before the run they were replugged, each into its own port, in the
    // other order: the places stay, the nodes are handed out the other way
    // round (the last device at emulated:0).
    bool replugged = false;
    // They present themselves as real ones, to check what a build refuses
    // to do to real devices.
    bool looksReal = false;
    // Given the devices as the run ends. Null: nothing.
    std::function<void(const std::vector<std::shared_ptr<EmulatedDevice>>&)> ended;
    // Devices another program holds as the run starts: opening or claiming
    // them is refused (busy, with this holder), and they are sent nothing.
    struct HeldElsewhere {
        std::size_t device = 0;  // its place among the devices
        DeviceHolder holder;
        // Let go once the run's emulated time has gone this far on; held
        // to the end when empty.
        std::optional<std::uint64_t> freeAfterMs;
    };
    std::vector<HeldElsewhere> heldElsewhere;
};

struct Product {
    const DeviceProfile& profile;
    const FirmwarePackage& package;
    // Empty for a product without application mode.
    MakeApplicationModeSwitch makeApplicationModeSwitch = {};
    EmulatedBusSeam emulatedSeam = {};
};

// How the command line names and bounds the program.
struct ProgramInfo {
    std::string name;         // e.g. "receiver_updater_cli"
    std::string description;  // one line
    bool hasBootloaderEntry = false;
    std::string product;           // the profile's name, e.g. "receiver"
    std::uint32_t blockCount = 0;  // blocks of its firmware: the range of checksum:B
};

inline ProgramInfo ProgramInfoOf(const Product& product) {
    return {std::string(product.profile.name) + "_updater_cli", std::string(product.profile.programDescription),
            static_cast<bool>(product.makeApplicationModeSwitch), std::string(product.profile.name),
            static_cast<std::uint32_t>(product.profile.blockCount)};
}

}  // namespace updater::cli
